// Size and speed of the image coder on real textures: the 8-bit RGB and
// RGBA PNG files under the folders given are decoded to raw pixels (written
// to RAW_DIR, one file per image, for the reference tools) and coded through
// ImgBackend::encode as one stream with one kind-4 or kind-5 segment per
// image, then decoded again.
// Usage: img_bench RAW_DIR PNG_FOLDER...
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "coders/img_backend.h"
#include "coders/img_block.h"
#include "coders/img_pixel_coder.h"
#include "coders/img_threads.h"
#include "testdata/png_idat.h"

namespace dova {
namespace {

using Clock = std::chrono::steady_clock;

// Turns PNG textures into one run of raw pixels and times the image coder on it. run passes each
// listed file to readPng, which fills an Image or refuses the file, and appends accepted pixels to
// a shared stream with one segment each. That stream is encoded and decoded whole, then the
// block's slices are decoded again one after another from its parsed layout. Only the whole decode
// is compared with the source, and that result sets the final exit status.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    Bytes pixels;
};

// Each byte is widened to unsigned 32 bits before its shift, so a top byte of 0x80 or more cannot
// land in the sign bit of an int. Bytes 00 00 01 00 give 256.
std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Picks the neighbour closest to a + b - c. Ties go to a, then b, then c, an order the PNG
// standard fixes. With a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6, and b is
// returned.
int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The pixels of a non-interlaced 8-bit RGB or RGBA PNG; false for any other.
bool readPng(const std::filesystem::path& path, Image& image)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // 33 bytes cover the 8-byte signature and the 25-byte IHDR chunk, so the fixed offsets read
    // below, up to 28, stay inside the file.
    if (png.size() < 33 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    image.width = bigEndian32(png.data() + 16);
    image.height = bigEndian32(png.data() + 20);
    const int depth = png[24];
    const int colourType = png[25];
    const int interlace = png[28];
    if (depth != 8 || (colourType != 2 && colourType != 6) || interlace != 0 || image.width == 0 ||
        image.height == 0) {
        return false;
    }
    image.channels = colourType == 2 ? 3 : 4;
    png_idat::Stream idat;
    if (!png_idat::read(path, idat)) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    // Each inflated row starts with one filter byte. A 2 by 3 RGB image has 6 pixel bytes a row,
    // so 21 bytes here and 18 in the final pixels.
    Bytes filtered((rowBytes + 1) * image.height);
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum expected.
    inflateInit2(&z, -15);
    z.next_in = idat.raw.data();
    z.avail_in = static_cast<uInt>(idat.raw.size());
    z.next_out = filtered.data();
    z.avail_out = static_cast<uInt>(filtered.size());
    inflate(&z, Z_FINISH);
    // Output shorter than the header's dimensions call for refuses the file.
    const bool whole = z.total_out == filtered.size();
    inflateEnd(&z);
    if (!whole) {
        return false;
    }
    image.pixels.assign(rowBytes * image.height, 0);
    const int bpp = image.channels;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t filter = filtered[y * (rowBytes + 1)];
        const std::uint8_t* in = filtered.data() + y * (rowBytes + 1) + 1;
        std::uint8_t* out = image.pixels.data() + y * rowBytes;
        // The row above in its rebuilt form, since the filters predict from final pixels; rows
        // therefore have to go top to bottom.
        const std::uint8_t* up = y > 0 ? out - rowBytes : nullptr;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Neighbours outside the image count as 0. The left one lies a whole pixel back, so
            // red is predicted from red, and it is read from out, which needs the bytes rebuilt
            // left to right.
            const int a = i >= static_cast<std::size_t>(bpp) ? out[i - bpp] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
            case 0: predicted = 0; break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: return false;
            }
            // The cast keeps the sum modulo 256, as PNG filtering requires: 250 plus a prediction
            // of 10 gives 4.
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    return true;
}

double secondsOf(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int run(const std::filesystem::path& rawDir, const std::vector<std::filesystem::path>& folders)
{
    Bytes stream;
    std::vector<StreamSegment> segments;
    std::size_t count = 0;
    std::filesystem::create_directories(rawDir);
    for (const std::filesystem::path& path : png_idat::listPngFiles(folders)) {
        Image image;
        if (!readPng(path, image)) {
            continue;
        }
        stream.insert(stream.end(), image.pixels.begin(), image.pixels.end());
        // Segments stand in the order of their pixels, and their sizes add up to the stream's
        // length. The second value is the row length in bytes, 12 for an RGB image 4 pixels wide.
        segments.push_back({image.channels == 3 ? SegmentKind::Rgb24 : SegmentKind::Rgba32, image.width * image.channels,
                            image.pixels.size()});
        std::ofstream raw(rawDir / ("image" + std::to_string(count++) + ".raw"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    }
    if (stream.empty()) {
        std::printf("no 24- or 32-bit PNG textures found\n");
        return 1;
    }

    Clock::time_point start = Clock::now();
    Bytes block;
    getImgBackend().encode(block, stream, segments, 1);
    const double encodeSeconds = secondsOf(start);
    if (block.empty()) {
        std::printf("the image coder declined the stream\n");
        return 1;
    }
    ImgBlockInfo info;
    bool outOfMemory = false;
    // Parsed outside the timed spans, for the slice layout and info.seconds used further down.
    parseImgBlock(block.data(), block.size(), stream.size(), info, &outOfMemory, nullptr, false);
    start = Clock::now();
    DecodeBuffer out;
    const bool decoded = getImgBackend().decode(block.data(), block.size(), stream.size(), out);
    const double decodeSeconds = secondsOf(start);
    // The size is compared first so that memcmp cannot read past a shorter output.
    const bool same = decoded && out.size == stream.size() && std::memcmp(out.data.get(), stream.data(), stream.size()) == 0;

    // One slice at a time on this thread: the speed of one slice thread
    // without the others beside it.
    std::vector<std::vector<ImageJob>> sliceJobs(info.slices);
    // Has the full stream length, so region offsets apply unchanged. The jobs hold raw pointers
    // into it, so it must not be resized before the slices are decoded.
    Bytes again(stream.size());
    for (const ImageRegion& region : info.regions) {
        if (region.isImage) {
            ImageJob job;
            job.width = region.width;
            job.height = region.height;
            job.channels = region.channels;
            job.output = again.data() + region.offset;
            // A negative index means the region has no reference image.
            job.reference = region.reference >= 0 ? again.data() + info.regions[region.reference].offset : nullptr;
            sliceJobs[region.slice].push_back(job);
        }
    }
    start = Clock::now();
    for (std::uint32_t i = 0; i < info.slices; ++i) {
        decodeImageSlice(block.data() + info.sliceOffsets[i], info.sliceSizes[i], sliceJobs[i], {});
    }
    const double sequentialSeconds = secondsOf(start);
    // The slice pass skips regions that are not images, so its speed counts image bytes only.
    std::uint64_t imageBytes = 0;
    for (const ImageRegion& region : info.regions) {
        imageBytes += region.isImage ? region.size : 0;
    }

    // Slices run in parallel, so the speed per slice thread divides by the
    // threads that ran.
    const unsigned threads = std::min<unsigned>(info.slices, imageThreadCount());
    const double mb = static_cast<double>(stream.size()) / 1e6;
    std::printf("images %zu  raw %.2f MB  coded %zu bytes  slices %u  threads %u\n", count, mb, block.size(),
                info.slices, threads);
    // 60 MB coded in 10 s on 3 threads prints as 2 MB/s per slice thread.
    std::printf("encode %.1f s  %.3f MB/s per slice thread\n", encodeSeconds, mb / encodeSeconds / threads);
    std::printf("decode %.1f s  %.3f MB/s per slice thread  (%.0f bytes/s)\n", decodeSeconds,
                mb / decodeSeconds / threads, static_cast<double>(stream.size()) / decodeSeconds / threads);
    std::printf("decode one slice at a time %.1f s  %.3f MB/s  (%.0f bytes/s)\n", sequentialSeconds,
                static_cast<double>(imageBytes) / 1e6 / sequentialSeconds,
                static_cast<double>(imageBytes) / sequentialSeconds);
    std::printf("probe seconds %.1f  decode within them: %s\n", info.seconds,
                decodeSeconds <= info.seconds ? "yes" : "NO");
    std::printf("round trip: %s\n", same ? "ok" : "FAILED");
    std::printf("IMG_BYTES %zu\n", block.size());
    return same ? 0 : 1;
}

} // namespace
} // namespace dova

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: img_bench RAW_DIR PNG_FOLDER...\n");
        return 2;
    }
    std::vector<std::filesystem::path> folders(argv + 2, argv + argc);
    return dova::run(argv[1], folders);
}
