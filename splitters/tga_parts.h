#pragma once

#include "util/bytes.h"

namespace dova {

// The split form of one TGA image: header (18-byte header, image ID and
// colour map), decoded pixels, every byte after the pixel data.
struct TgaParts {
    Bytes header;
    Bytes pixels;
    Bytes tail;
    bool runLength = false;
};

} // namespace dova
