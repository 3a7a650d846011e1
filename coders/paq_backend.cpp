#include "coders/paq_backend.h"

#include "coders/paq_block.h"

namespace dova {

std::atomic<std::uint32_t> paqDecodeTimeouts{0};

PaqBackend& getPaqBackend()
{
    static PaqBackend instance;
    return instance;
}

bool probePaqUnpackTime(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen,
                        double* seconds)
{
    try {
        ParsedPaqBlock parsed;
        if (!parsePaqBlock(payload, payloadLen, rawLen, parsed)) {
            return false;
        }
        *seconds = parsed.seconds;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace dova
