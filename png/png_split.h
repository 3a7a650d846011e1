#pragma once

#include "png/png_parts.h"

#include <cstddef>
#include <cstdint>

namespace dova {

// Inflated image data a split accepts. A larger PNG could never pass the
// reader's worker-child ceiling, so the probe stops there.
inline constexpr std::uint64_t kPngProbeLimit = 100663296;  // 96 MiB

// Splits a PNG file; true only when the parts rebuild it exactly. On false
// out is partial and to be discarded. allowUnfilter: try the unfiltered form
// (Best mode).
bool splitPng(const Bytes& file, PngParts& out, bool allowUnfilter);
// splitPng; an exception resets out and gives false.
bool trySplitPng(const Bytes& file, PngParts& out, bool allowUnfilter);

// Whether the raw deflate stream inflates to its end within limit bytes.
bool probeRawDeflate(const std::uint8_t* data, std::size_t length, std::uint64_t limit);

} // namespace dova
