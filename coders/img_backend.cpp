#include "coders/img_backend.h"

void ImgBackend::encode(Bytes& out, const Bytes&, const std::vector<StreamSegment>&, unsigned)
{
    out.clear();
}

bool ImgBackend::decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out)
{
    bool outOfMemory = false;
    return decodeOom(src, srcLen, rawLen, out, &outOfMemory);
}

bool ImgBackend::decodeOom(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&, bool* outOfMemory)
{
    *outOfMemory = false;
    return false;
}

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
