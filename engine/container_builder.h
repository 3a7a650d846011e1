#pragma once

#include "splitters/stream_set.h"
#include "util/bytes.h"

#include <cstdint>

namespace dova {

// Turns one coded layout into the complete archive bytes: header, file list,
// packed catalog, payloads and trailer. The layout's payloads are moved into
// the archive. out stays empty when the catalog could not be packed.
void buildContainer(Bytes& out, StreamSet& layout, const Bytes& fileList, unsigned threads);

// The coder class a built container declares; 0 when it is too short.
std::uint8_t coderClassOf(const Bytes& archive);

// The raw catalog of a coded layout (stream table, entry count, entries).
Bytes buildRawCatalog(const StreamSet& layout);

// The unpack-time class of a coded layout, in units of 5 seconds, 1..255.
std::uint8_t unpackTimeClass(const StreamSet& layout);

// The byte buffer of one stream id of a layout.
const Bytes& streamOf(const StreamSet& layout, std::uint8_t id);

} // namespace dova
