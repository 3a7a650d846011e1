// The real image coder behind the coding scheduler: raw 24- and 32-bit
// pixels of a Best layout are stored with coder id 3 and decode to the
// streams they came from.
#include "coders/backend.h"
#include "coders/best_budget.h"
#include "engine/coding_scheduler.h"
#include "splitters/stream_set.h"
#include "support/recording_log.h"

#include <gtest/gtest.h>

#include <map>

namespace dova {
namespace {

// Smooth texture-like pixels with a little deterministic grain.
Bytes texture(std::uint32_t width, std::uint32_t height, std::uint8_t channels, std::uint32_t seed)
{
    // Filled row by row with the channels of a pixel side by side; the function returns width *
    // height * channels bytes.
    Bytes pixels;
    std::uint32_t state = seed;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                // Unsigned arithmetic wraps at 32 bits, so the same seed gives the same pixels on
                // each platform.
                state = state * 1664525u + 1013904223u;
                // The top three state bits add a grain of 0 to 7: with x 10, y 2, c 0 and seed 1
                // the base is 20 + 6 + 1 = 27, so the byte lies in 27 to 34. The cast wraps larger
                // sums; a fourth channel is constant 255.
                pixels.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : x * (c + 2) + y * 3 + seed + (state >> 29)));
            }
        }
    }
    return pixels;
}

TEST(ImageCoderInTheScheduler, RawPixelsGetCoderThreeAndDecode)
{
    StreamSet set;
    set.useBest = 1;
    // The last argument is the row length in bytes, here 144. Two images share this stream, 5760
    // bytes each.
    appendToStream(set, PngPix24, texture(48, 40, 3, 1), SegmentKind::Rgb24, 48 * 3);
    appendToStream(set, PngPix24, texture(48, 40, 3, 2), SegmentKind::Rgb24, 48 * 3);
    appendToStream(set, PngPix32, texture(32, 32, 4, 3), SegmentKind::Rgba32, 32 * 4);
    appendToStream(set, TgaPix, texture(40, 30, 3, 4), SegmentKind::Rgb24, 40 * 3);
    // This stream mixes pixel sizes: 3600 bytes with rows of 120, then 1600 bytes with rows of 80.
    appendToStream(set, TgaPix, texture(20, 20, 4, 5), SegmentKind::Rgba32, 20 * 4);
    appendToStream(set, Other, Bytes(5000, 'o'), SegmentKind::Plain, 0);
    std::map<std::uint8_t, Bytes> originals;
    for (std::uint8_t id : {std::uint8_t{PngPix24}, std::uint8_t{PngPix32}, std::uint8_t{TgaPix}}) {
        // Copied before coding, so the final comparison does not depend on what codeStreams leaves
        // in the set.
        originals[id] = set.streams[id];
        ASSERT_GT(imgDecodeTime(set.segments[id], set.streams[id].size()), 0.0);
    }
    testsupport::RecordingLog log;
    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.0, 1.0));
    for (std::size_t position = 0; position < set.tableIds.size(); ++position) {
        // The table vectors run in parallel by position, which is not the stream id.
        const std::uint8_t id = set.tableIds[position];
        if (!originals.count(id)) {
            EXPECT_EQ(set.tableCoders[position], CoderId::Normal) << int(id);
            continue;
        }
        EXPECT_EQ(set.tableCoders[position], CoderId::Image) << int(id);
        const Bytes& payload = set.tablePayloads[position];
        DecodeBuffer out;
        ASSERT_TRUE(backendFor(CoderId::Image)->decode(payload.data(), payload.size(), set.tableRawSizes[position], out)) << int(id);
        EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), originals[id]) << int(id);
    }
}

} // namespace
} // namespace dova
