/*
 * Supplies the single image backend, built on first use, and two payload probes that answer false
 * without looking at the payload.
 */
#include "coders/img_backend.h"

namespace dova {

ImgBackend& getImgBackend()
{
    static ImgBackend instance;
    return instance;
}

bool probeImgUnpackTime(const std::uint8_t*, std::uint64_t, std::uint64_t, double*)
{
    return false;
}

bool probeImgBlock(const std::uint8_t*, std::uint64_t, std::uint64_t, double*, bool* outOfMemory)
{
    *outOfMemory = false;
    return false;
}

} // namespace dova
