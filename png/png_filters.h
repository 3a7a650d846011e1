#pragma once

#include "png/png_parts.h"

#include <cstdint>

namespace dova {

// Row filters of 8-bit samples. Scanline r starts at r * (width * bytesPerPixel
// + 1) with its filter type byte. filterRows treats a type above 4 as 0.
void filterRows(const Bytes& pixels, const Bytes& filters, std::uint32_t width, std::uint32_t height,
                unsigned bytesPerPixel, Bytes& out);
// Undoes the filters of the scanlines; false on a filter type above 4.
bool unfilterRows(const Bytes& scanlines, std::uint32_t width, std::uint32_t height, unsigned bytesPerPixel,
                  Bytes& pixels, Bytes& filters);
// The filtered scanline data (what the IDAT stream inflates to) of parts.
bool refilterPng(const PngParts& parts, Bytes& out);

} // namespace dova
