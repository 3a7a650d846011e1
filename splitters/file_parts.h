#pragma once

#include "png/png_parts.h"
#include "splitters/bin_parts.h"
#include "format/stream_ids.h"
#include "splitters/tga_parts.h"
#include "util/bytes.h"

#include <vector>

namespace dova {

// The split form of one input file. Movable, not copied.
struct FileParts {
    std::uint8_t type = Plain;
    std::uint64_t size = 0;
    Bytes data;                    // types stored whole: Plain, BinWhole, Jpeg, Txt
    PngParts png;                  // Png
    std::uint8_t pixelStream = Other;
    TgaParts tga;                  // Tga
    BinParts bin;                  // BinSplit
    Bytes podHead;                 // Pod: header and directory
    Bytes podGaps;                 // Pod: bytes neither the head nor a member covers
    std::uint64_t podSize = 0;     // Pod
    std::vector<FileParts> members; // Pod: one per directory entry, never of type Pod

    FileParts() = default;
    FileParts(FileParts&&) = default;
    FileParts& operator=(FileParts&&) = default;
    FileParts(const FileParts&) = delete;
    FileParts& operator=(const FileParts&) = delete;
};

} // namespace dova
