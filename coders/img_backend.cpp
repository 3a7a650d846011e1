#include "coders/img_backend.h"

#include "coders/img_block.h"
#include "coders/img_regions.h"
#include "coders/img_slices.h"
#include "coders/lzma2_backend.h"
#include "util/stop.h"

#include <cstring>
#include <new>

namespace dova {

namespace {

// The slices' jobs of a parsed or grouped region list; pixels come from
// (encode) or go to (decode) the stream bytes at base.
std::vector<SliceJobs> buildSliceJobs(const std::vector<ImageRegion>& regions, std::uint32_t slices,
                                      const std::uint8_t* input, std::uint8_t* output, const std::uint8_t* base)
{
    std::vector<SliceJobs> result(slices);
    for (const ImageRegion& region : regions) {
        if (!region.isImage) {
            continue;
        }
        ImageJob job;
        job.width = region.width;
        job.height = region.height;
        job.channels = region.channels;
        job.input = input ? input + region.offset : nullptr;
        job.output = output ? output + region.offset : nullptr;
        job.reference = region.reference >= 0 ? base + regions[static_cast<std::size_t>(region.reference)].offset
                                              : nullptr;
        SliceJobs& slice = result[region.slice];
        slice.jobs.push_back(job);
        slice.need = std::max(slice.need, imageSliceMemory(region.size));
    }
    return result;
}

void encodeBlock(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments, unsigned threads)
{
    if (input.empty() || isStopRequested()) {
        return;
    }
    std::vector<ImageRegion> regions = findImageRegions(input, segments);
    bool anyImage = false;
    for (const ImageRegion& region : regions) {
        anyImage = anyImage || region.isImage;
    }
    if (!anyImage || regions.size() > kImgBlockMaxRegions) {
        return;
    }
    const std::uint32_t slices = groupImages(input, regions);
    if (isStopRequested()) {
        return;
    }
    const std::vector<SliceJobs> jobs = buildSliceJobs(regions, slices, input.data(), nullptr, input.data());
    std::vector<Bytes> payloads;
    if (!encodeSlices(jobs, payloads)) {
        return;
    }

    Bytes raw;
    for (const ImageRegion& region : regions) {
        if (!region.isImage) {
            raw.insert(raw.end(), input.begin() + static_cast<std::ptrdiff_t>(region.offset),
                       input.begin() + static_cast<std::ptrdiff_t>(region.offset + region.size));
        }
    }
    Bytes packedRaw;
    if (!raw.empty()) {
        backendFor(CoderId::Normal)->encode(packedRaw, raw, {}, std::max(threads, 1u));
        if (packedRaw.empty()) {
            return;
        }
    }
    const Bytes table = buildImgRegionTable(regions, payloads);
    Bytes block = writeImgBlock(static_cast<std::uint8_t>(slices), static_cast<std::uint32_t>(regions.size()), table,
                                raw.size(), packedRaw, payloads);
    if (block.empty()) {
        return;
    }
    ImgBlockInfo info;
    bool outOfMemory = false;
    if (!parseImgBlock(block.data(), block.size(), input.size(), info, &outOfMemory, nullptr, false)) {
        return;
    }
    out = std::move(block);
}

bool decodeBlock(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                 bool* outOfMemory)
{
    ImgBlockInfo info;
    if (!parseImgBlock(src, srcLen, rawLen, info, outOfMemory, nullptr, false)) {
        return false;
    }
    out.data.reset(new (std::nothrow) std::uint8_t[rawLen == 0 ? 1 : rawLen]);
    out.size = 0;
    if (!out.data) {
        *outOfMemory = true;
        return false;
    }
    out.size = rawLen;
    std::uint8_t* output = out.data.get();

    if (info.rawTotal > 0) {
        DecodeBuffer raw;
        bool rawOom = false;
        if (!backendFor(CoderId::Normal)->decodeOom(src + info.rawOffset, info.rawPacked, info.rawTotal, raw, &rawOom)) {
            *outOfMemory = rawOom;
            return false;
        }
        std::uint64_t taken = 0;
        for (const ImageRegion& region : info.regions) {
            if (!region.isImage) {
                std::memcpy(output + region.offset, raw.data.get() + taken, region.size);
                taken += region.size;
            }
        }
    }

    const std::vector<SliceJobs> jobs = buildSliceJobs(info.regions, info.slices, nullptr, output, output);
    std::uint64_t rows = 0;
    for (const ImageRegion& region : info.regions) {
        rows += region.isImage ? region.height : 0;
    }
    const double rowWork = rows > 0 ? info.seconds / static_cast<double>(rows) : 0;
    switch (decodeSlices(jobs, src, info.sliceOffsets, info.sliceSizes, rowWork)) {
    case SliceDecodeResult::Ok:
        return true;
    case SliceDecodeResult::OutOfMemory:
        *outOfMemory = true;
        return false;
    default:
        return false;
    }
}

} // namespace

void ImgBackend::encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments, unsigned threads)
{
    out.clear();
    try {
        encodeBlock(out, input, segments, threads);
    } catch (...) {
        out.clear();
    }
}

bool ImgBackend::decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out)
{
    bool outOfMemory = false;
    return decodeOom(src, srcLen, rawLen, out, &outOfMemory);
}

bool ImgBackend::decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                           bool* outOfMemory)
{
    *outOfMemory = false;
    try {
        return decodeBlock(src, srcLen, rawLen, out, outOfMemory);
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        return false;
    } catch (...) {
        return false;
    }
}

ImgBackend& getImgBackend()
{
    static ImgBackend instance;
    return instance;
}

bool probeImgBlock(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen, double* seconds,
                   bool* outOfMemory)
{
    *outOfMemory = false;
    try {
        ImgBlockInfo info;
        bool tooSlow = false;
        if (parseImgBlock(payload, payloadLen, rawLen, info, outOfMemory, &tooSlow, true) || tooSlow) {
            *seconds = info.seconds;
            return true;
        }
        return false;
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        return false;
    } catch (...) {
        return false;
    }
}

bool probeImgUnpackTime(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen, double* seconds)
{
    bool outOfMemory = false;
    return probeImgBlock(payload, payloadLen, rawLen, seconds, &outOfMemory);
}

} // namespace dova
