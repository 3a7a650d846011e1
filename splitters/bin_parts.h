#pragma once

#include "util/bytes.h"

namespace dova {

// The six streams of a split model file.
struct BinParts {
    Bytes ops;
    Bytes verts;
    Bytes normals;
    Bytes uvs;
    Bytes faces;
    Bytes other;
};

} // namespace dova
