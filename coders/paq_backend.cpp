#include "coders/paq_backend.h"

namespace dova {

std::atomic<std::uint32_t> paqTimeoutCount{0};

PaqBackend& getPaqBackend()
{
    static PaqBackend instance;
    return instance;
}

bool probePaqUnpackTime(const std::uint8_t*, std::uint64_t, std::uint64_t, double*)
{
    return false;
}

} // namespace dova
