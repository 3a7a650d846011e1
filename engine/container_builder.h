#pragma once

#include "format/archive_format.h"
#include "splitters/stream_set.h"
#include "util/bytes.h"

#include <cstdint>

namespace dova {

// A coded layout's container before its bytes are put together: its header
// and packed catalog, so that candidate layouts are compared by size and
// only the one kept is assembled. size is 0 when the catalog could not be
// packed.
struct ContainerPlan {
    ArchiveHeader header;
    Bytes packedCatalog;
    std::uint64_t size = 0;
};

ContainerPlan planContainer(const StreamSet& layout, const Bytes& fileList, unsigned threads);

// The archive bytes of a plan: header, file list, packed catalog, payloads
// and trailer. The layout's payloads and the plan's catalog are moved into
// the archive.
void assembleContainer(Bytes& out, StreamSet& layout, const Bytes& fileList, ContainerPlan& plan);

// planContainer then assembleContainer; out stays empty when the catalog
// could not be packed.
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
