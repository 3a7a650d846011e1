#pragma once

#include "coders/img_pixel_coder.h"
#include "format/stream_ids.h"
#include "util/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova::imgtest {

enum class Pattern { Noise, Gradient, Flat, Mixed };

// Pixels of a fixed generator, identical on every platform: noise, smooth
// gradients, flat areas, or all three in bands.
Bytes makeImage(std::uint32_t width, std::uint32_t height, std::uint8_t channels, Pattern pattern,
                std::uint32_t seed);
// A copy of image with every n-th pixel (n >= 1) changed.
Bytes perturb(const Bytes& image, std::uint8_t channels, std::uint32_t every, std::uint32_t seed);

// A stream built piece by piece with its segment list.
struct SegmentedStream {
    Bytes input;
    std::vector<StreamSegment> segments;
    // kind: the segment kind's stored number.
    void add(const Bytes& bytes, int kind, std::uint32_t rowBytes)
    {
        input.insert(input.end(), bytes.begin(), bytes.end());
        segments.push_back({static_cast<SegmentKind>(kind), rowBytes, bytes.size()});
    }
};

std::string hex(const Bytes& data);
std::string hexDigest(const Bytes& data);

} // namespace dova::imgtest
