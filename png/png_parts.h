#pragma once

#include "format/file_records.h"
#include "util/bytes.h"

#include <cstdint>

namespace dova {

// The split form of one PNG: skeleton, row filters, pixels and the deflate
// recipe, with the header fields that the archive's file record carries.
struct PngParts : PngHeader {
    Bytes skeleton;
    Bytes filters;
    Bytes pixels;
    Bytes recipe;
};

} // namespace dova
