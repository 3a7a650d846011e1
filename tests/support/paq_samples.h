#pragma once

#include "format/stream_ids.h"
#include "paq/paq_segment.h"
#include "testdata/test_mode.h"
#include "util/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// A small stream of every PAQ segment kind, an image not first: plain, 24-bit
// image, text, palette image, grey image, 32-bit image. A few KB, so a worker
// child codes it in a moment; a quarter of that in quick mode (sanitizers,
// wine).
namespace dova::testsupport {

struct PaqSample {
    Bytes bytes;
    std::vector<StreamSegment> segments;
    std::vector<PaqSegment> records; // the same pieces as PaqSegment records
};

inline PaqSample mixedPaqSample()
{
    PaqSample sample;
    const std::uint32_t scale = quickMode() ? 1 : 4; // a quarter of the rows and bytes in quick mode
    auto add = [&](SegmentKind kind, std::uint32_t rowBytes, const Bytes& bytes) {
        sample.segments.push_back({kind, rowBytes, bytes.size()});
        sample.records.push_back({static_cast<std::uint8_t>(kind), rowBytes, bytes.size()});
        sample.bytes.insert(sample.bytes.end(), bytes.begin(), bytes.end());
    };
    Bytes plain;
    for (std::uint32_t k = 0; k < 375 * scale; ++k)
        plain.push_back(static_cast<std::uint8_t>((k * k) >> 3 ^ (k % 7 == 0 ? 0xFF : k)));
    add(SegmentKind::Plain, 0, plain);
    Bytes rgb;
    for (std::uint32_t y = 0; y < 4 * scale; ++y)
        for (std::uint32_t x = 0; x < 40; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                rgb.push_back(static_cast<std::uint8_t>(x * 5 + y * 3 + c * 40));
    add(SegmentKind::Rgb24, 120, rgb);
    const std::string words = "the king of the field packs his hall and the hall holds his crown ";
    Bytes text;
    while (text.size() < 450 * scale)
        text.insert(text.end(), words.begin(), words.end());
    add(SegmentKind::Text, 0, text);
    Bytes palette;
    for (std::uint32_t k = 0; k < 64 * 5 * scale; ++k)
        palette.push_back(static_cast<std::uint8_t>(((k % 64) / 8 + (k / 64) / 4) % 6));
    add(SegmentKind::Palette8, 64, palette);
    Bytes grey;
    for (std::uint32_t k = 0; k < 50 * 6 * scale; ++k)
        grey.push_back(static_cast<std::uint8_t>((k % 50) * 4 + (k / 50)));
    add(SegmentKind::Grey8, 50, grey);
    Bytes rgba;
    for (std::uint32_t y = 0; y < 3 * scale; ++y)
        for (std::uint32_t x = 0; x < 30; ++x)
            for (std::uint32_t c = 0; c < 4; ++c)
                rgba.push_back(static_cast<std::uint8_t>(c == 3 ? 255 : x * 7 + y * 2 + c * 60));
    add(SegmentKind::Rgba32, 120, rgba);
    return sample;
}

} // namespace dova::testsupport
