#pragma once

#include "engine/unpack_records.h"
#include "util/bytes.h"

#include <cstdint>

namespace dova {

// No expected size: a top-level file.
inline constexpr std::uint64_t kNoExpectedSize = ~std::uint64_t{0};

// Reads the record of one file entry at the catalog's position (a POD record
// itself, any other through readFileRecord) with its slices; false when the
// record is inconsistent. Sets the entry's size.
bool readEntryRecord(ByteReader& catalog, SliceTable& slices, UnpackEntry& entry);

// Reads one non-POD record; expectedSize is a POD member's directory size.
bool readFileRecord(ByteReader& catalog, SliceTable& slices, std::uint64_t expectedSize, RebuildItem& item);

} // namespace dova
