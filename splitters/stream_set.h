#pragma once

#include "png/png_parts.h"
#include "splitters/file_parts.h"
#include "format/coder_ids.h"
#include "format/stream_ids.h"
#include "util/bytes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dova {

struct StreamSet;

// Names the layout and table position whose identical stream a layout uses
// instead of coding its own copy.
struct StreamShare {
    StreamSet* owner = nullptr;
    std::uint64_t position = 0;
};

// One candidate layout of a pack run: the typed streams, the catalog entry
// bytes, and the coded stream table that codeStreams fills in.
struct StreamSet {
    std::array<Bytes, kStreamCount> streams;
    std::array<std::vector<StreamSegment>, kStreamCount> segments;
    double pngWork = 0.0;
    Bytes entryBytes;
    std::uint32_t entryCount = 0;
    std::uint8_t useBest = 0;

    // Coded stream table, one row per position, in rising stream id order.
    std::vector<std::uint8_t> tableIds;
    std::vector<Digest> tableDigests;
    std::vector<std::uint64_t> tableRawSizes;
    std::vector<Bytes> tablePayloads;
    std::vector<Bytes> tableFallbackPayloads;
    std::vector<CoderId> tableCoders;

    std::array<StreamShare, kStreamCount> shares;

    StreamSet() = default;
    StreamSet(const StreamSet&) = delete;
    StreamSet& operator=(const StreamSet&) = delete;
};

// Appends bytes to stream id and keeps its segment list: plain and text
// pieces merge with a preceding piece of the same kind, image pieces never do.
void appendToStream(StreamSet& set, std::uint8_t id, const Bytes& bytes, SegmentKind kind,
                    std::uint32_t rowBytes);

// Appends the file's record to entryBytes and its parts to the set's streams.
// With normalForm every PNG is written in its filtered form and checked; one
// that cannot be clears ok and the call ends there.
void scatterFileParts(const FileParts& parts, Bytes& entryBytes, StreamSet& set, bool normalForm,
                      bool& ok);

// The stream that receives a PNG's pixels: PngPix8, PngPix24, PngPix32 or Other.
std::uint8_t pngPixelStream(const PngParts& png);

} // namespace dova
