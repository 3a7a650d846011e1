#include "coders/paq_backend.h"

std::atomic<std::uint32_t> paqTimeoutCount{0};

void PaqBackend::encode(Bytes& out, const Bytes&, const std::vector<StreamSegment>&, unsigned)
{
    out.clear();
}

bool PaqBackend::decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out)
{
    bool outOfMemory = false;
    return decodeOom(src, srcLen, rawLen, out, &outOfMemory);
}

bool PaqBackend::decodeOom(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&, bool* outOfMemory)
{
    *outOfMemory = false;
    return false;
}

PaqBackend& getPaqBackend()
{
    static PaqBackend instance;
    return instance;
}

bool probePaqUnpackTime(const std::uint8_t*, std::uint64_t, std::uint64_t, double*)
{
    return false;
}
