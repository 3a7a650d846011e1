/*
 * Rebuilds a PNG file from its parts. The pixels become scanlines again, the recipe turns those
 * into the original deflate stream, and a walk over the skeleton's chunks deals that stream out to
 * the IDAT chunks. Chunk lengths and checksums come from the skeleton and are copied, not
 * recomputed. A result is returned only if the walk reaches IEND with every zlib byte used.
 */
#include "png/png_join.h"

#include "deflate/deflate.h"
#include "png/png_checks.h"
#include "png/png_chunks.h"
#include "png/png_filters.h"

#include <cstring>
#include <new>

namespace dova {

Bytes joinPng(const PngParts& parts)
{
    const Bytes& skeleton = parts.skeleton;
    if (skeleton.size() < kPngSkeletonHead || !checkPngParts(parts))
        return {};
    Bytes scanlines;
    if (!refilterPng(parts, scanlines))
        return {};
    Bytes deflate;
    if (!joinDeflateGuarded(deflate, parts.recipe, scanlines))
        return {};
    // Frees the scanlines before the output buffer is reserved, which lowers peak memory.
    Bytes().swap(scanlines);
    if (std::memcmp(skeleton.data() + 6, kPngSignature, 8) != 0)
        return {};

    // The zlib data: header, deflate stream, trailer; handed out to the IDAT
    // chunks in skeleton order.
    const std::uint64_t zlibSize = deflate.size() + 6;
    std::uint64_t zlibUsed = 0;
    auto zlibByte = [&](std::uint64_t k) -> std::uint8_t {
        if (k < 2)
            return skeleton[k];
        if (k - 2 < deflate.size())
            return deflate[k - 2];
        // The trailer sits at skeleton bytes 2 to 5. With a 100-byte deflate stream, k = 102 reads
        // byte 2 and k = 105 byte 5.
        return skeleton[2 + (k - 2 - deflate.size())];
    };

    Bytes out;
    out.reserve(skeleton.size() + zlibSize);
    out.insert(out.end(), kPngSignature, kPngSignature + 8);
    std::uint64_t at = kPngSkeletonHead;
    // The checks in the loop keep at within the skeleton, so this unsigned difference cannot wrap.
    while (skeleton.size() - at >= 8) {
        const std::uint8_t* header = skeleton.data() + at;
        const std::uint64_t length = readPngU32(header);
        out.insert(out.end(), header, header + 8);
        const std::uint64_t left = skeleton.size() - at - 8;
        if (std::memcmp(header + 4, "IDAT", 4) == 0) {
            // An IDAT chunk in the skeleton has its 8-byte header and 4-byte checksum but no
            // payload, so length is measured against the zlib bytes left.
            if (zlibSize - zlibUsed < length || left < 4)
                return {};
            // The deflate stream is copied in one piece; the few header and
            // trailer bytes one by one.
            std::uint64_t k = zlibUsed;
            const std::uint64_t end = zlibUsed + length;
            while (k < end) {
                if (k >= 2 && k - 2 < deflate.size()) {
                    const std::uint64_t n = std::min<std::uint64_t>(end, 2 + deflate.size()) - k;
                    out.insert(out.end(), deflate.data() + (k - 2), deflate.data() + (k - 2 + n));
                    k += n;
                } else {
                    out.push_back(zlibByte(k++));
                }
            }
            zlibUsed = end;
            out.insert(out.end(), header + 8, header + 12);
            at += 12;
            continue;
        }
        // length is 64-bit here, so adding 4 cannot overflow even for the largest 32-bit chunk
        // length.
        if (left < length + 4)
            return {};
        out.insert(out.end(), header + 8, header + 12 + length);
        at += 12 + length;
        if (std::memcmp(header + 4, "IEND", 4) == 0) {
            if (zlibUsed != zlibSize)
                return {};
            // Bytes that followed IEND in the file are kept as they were.
            out.insert(out.end(), skeleton.begin() + static_cast<std::ptrdiff_t>(at), skeleton.end());
            return out;
        }
    }
    return {};
}

Bytes tryJoinPng(const PngParts& parts)
{
    try {
        return joinPng(parts);
    } catch (...) {
        return {};
    }
}

Bytes joinPngPassingOom(const PngParts& parts)
{
    try {
        return joinPng(parts);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return {};
    }
}

bool joinDeflateGuarded(Bytes& deflate, const Bytes& recipe, const Bytes& plain)
{
    return joinDeflate(deflate, recipe, plain);
}

} // namespace dova
