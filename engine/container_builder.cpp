/*
 * Joins an already coded layout, a file list and a packed catalog into the bytes of one archive.
 * planContainer builds and packs the catalog, fills the header and adds up the size, all without
 * changing the layout. assembleContainer then writes the parts in their fixed order and empties
 * the payloads as it goes, so a layout can be assembled only once. buildContainer chains the two
 * and leaves the output empty when the catalog could not be packed.
 */
#include "engine/container_builder.h"

#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/paq_backend.h"
#include "coders/paq_rates.h"
#include "format/archive_format.h"
#include "util/sha256.h"

#include <algorithm>
#include <cmath>

namespace dova {

namespace {

// Estimated unpack seconds of a payload made by a Best coder; false when the
// payload cannot be probed (it then counts like an LZMA2 stream).
bool probedUnpackSeconds(CoderId coder, const Bytes& payload, std::uint64_t rawSize, double& seconds)
{
    seconds = 0;
    if (coder == CoderId::Paq) {
        return probePaqUnpackTime(payload.data(), payload.size(), rawSize, &seconds);
    }
    if (coder == CoderId::Image) {
        return probeImgUnpackTime(payload.data(), payload.size(), rawSize, &seconds);
    }
    return false;
}

} // namespace

const Bytes& streamOf(const StreamSet& layout, std::uint8_t id)
{
    return layout.streams[id];
}

Bytes buildRawCatalog(const StreamSet& layout)
{
    Bytes catalog;
    const std::size_t count = layout.tableIds.size();
    catalog.reserve(1 + kStreamEntrySize * count + 4 + layout.entryBytes.size());
    // The row count is stored in one byte, so the table must not pass 255 rows.
    appendU8(catalog, static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        StreamEntry entry;
        entry.id = layout.tableIds[i];
        entry.coder = layout.tableCoders[i];
        entry.rawSize = layout.tableRawSizes[i];
        // Read from the payload itself, so the catalog must be built after the payloads are final
        // and before assembleContainer empties them.
        entry.packedSize = layout.tablePayloads[i].size();
        entry.sha256 = layout.tableDigests[i];
        appendStreamEntry(catalog, entry);
    }
    appendU32(catalog, layout.entryCount);
    catalog.insert(catalog.end(), layout.entryBytes.begin(), layout.entryBytes.end());
    return catalog;
}

std::uint8_t unpackTimeClass(const StreamSet& layout)
{
    double bestSeconds = 0;
    double lzmaSum = 0;
    double lzmaLargest = 0;
    for (std::size_t i = 0; i < layout.tableIds.size(); ++i) {
        const CoderId coder = layout.tableCoders[i];
        const double raw = static_cast<double>(layout.tableRawSizes[i]);
        double seconds = 0;
        // A Best payload whose probe fails drops through and is counted by its raw size below.
        if (coder != CoderId::Normal && probedUnpackSeconds(coder, layout.tablePayloads[i], layout.tableRawSizes[i], seconds)) {
            bestSeconds += coder == CoderId::Paq ? kPaqProgressWeight * seconds : seconds;
            continue;
        }
        lzmaSum += raw;
        lzmaLargest = std::max(lzmaLargest, raw);
    }
    // The LZMA2 part is the larger of a quarter of all raw bytes and the largest stream. Streams
    // of 100, 60 and 40 million bytes give max(50, 100) / 25 = 4 seconds; with the constant 1 that
    // is 5, so one unit of five seconds.
    const double x = layout.pngWork / 4000000.0 + std::max(0.25 * lzmaSum, lzmaLargest) / 25000000.0 + bestSeconds + 1;
    const double units = std::ceil(x / 5);
    // Written as a negation so that a NaN also ends up as class 1 and never reaches the cast.
    if (!(units >= 1)) {
        return 1;
    }
    return units >= 255 ? 255 : static_cast<std::uint8_t>(units);
}

ContainerPlan planContainer(const StreamSet& layout, const Bytes& fileList, unsigned threads)
{
    ContainerPlan plan;
    const Bytes rawCatalog = buildRawCatalog(layout);
    Backend* normal = backendFor(CoderId::Normal);
    if (normal) {
        try {
            normal->encode(plan.packedCatalog, rawCatalog, {}, threads);
        } catch (...) {
            plan.packedCatalog.clear();
        }
    }
    if (plan.packedCatalog.empty()) {
        // Returns with the size not yet set, which buildContainer takes as failure.
        return plan;
    }
    const bool otherCoder = std::any_of(layout.tableCoders.begin(), layout.tableCoders.end(),
                                        [](CoderId coder) { return coder != CoderId::Normal; });
    plan.header.version = kArchiveVersion;
    plan.header.coderClass = otherCoder ? kCoderClassBest : kCoderClassNormal;
    plan.header.unpackTimeClass = unpackTimeClass(layout);
    plan.header.catalogRawSize = rawCatalog.size();
    plan.header.catalogPackedSize = plan.packedCatalog.size();
    plan.header.fileListSize = fileList.size();
    plan.size = kHeaderSizeV2 + fileList.size() + plan.packedCatalog.size() + kTrailerSize;
    for (const Bytes& payload : layout.tablePayloads) {
        plan.size += payload.size();
    }
    return plan;
}

void assembleContainer(Bytes& out, StreamSet& layout, const Bytes& fileList, ContainerPlan& plan)
{
    out.clear();
    Bytes archive;
    archive.reserve(plan.size);
    appendArchiveHeader(archive, plan.header);
    archive.insert(archive.end(), fileList.begin(), fileList.end());
    archive.insert(archive.end(), plan.packedCatalog.begin(), plan.packedCatalog.end());
    // Each part is freed once copied, which keeps the peak memory near one archive plus what is
    // still to be copied.
    Bytes().swap(plan.packedCatalog);
    for (Bytes& payload : layout.tablePayloads) {
        archive.insert(archive.end(), payload.begin(), payload.end());
        Bytes().swap(payload);
    }
    // Hashes everything written so far, so nothing may be appended or changed after it.
    appendHash(archive, sha256(archive));
    // Handed over only when complete, so an exception on the way leaves the output empty.
    out = std::move(archive);
}

void buildContainer(Bytes& out, StreamSet& layout, const Bytes& fileList, unsigned threads)
{
    out.clear();
    ContainerPlan plan = planContainer(layout, fileList, threads);
    if (plan.size != 0) {
        assembleContainer(out, layout, fileList, plan);
    }
}

std::uint8_t coderClassOf(const Bytes& archive)
{
    // An archive too short to hold the field gives 0; nothing else about it is checked.
    return archive.size() > kCoderClassOffset ? archive[kCoderClassOffset] : 0;
}

} // namespace dova
