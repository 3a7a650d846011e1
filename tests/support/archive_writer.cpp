/*
 * Turns a CraftArchive description into archive bytes. The member helpers collect entries and raw
 * stream bytes; buildArchive then encodes the streams, writes the catalog that describes them, and
 * joins header, file list, packed catalog, payloads and trailer in that order. An optional that is
 * set replaces just its own value and nothing else is adjusted to fit, which is how a test makes
 * an archive contradict itself in one place.
 */
#include "archive_writer.h"

#include "coders/lzma2_backend.h"
#include "format/archive_format.h"
#include "util/sha256.h"

#include <algorithm>

namespace dova {

namespace testsupport {

namespace {

constexpr std::uint64_t kTestDictionary = 1u << 20;

// Gives the id of the stream in which file() stores the data of a record type. Types other than 4
// and 6 share stream 2.
std::uint8_t streamOfType(std::uint8_t type)
{
    switch (type) {
    case 4:
        return 11;  // BinRaw
    case 6:
        return 1;   // Text
    default:
        return 2;   // Other
    }
}

} // namespace

// The search finds the first id not below the wanted one, which is either the stream itself or the
// place to insert it: with ids 1 and 11, asking for 2 inserts between them. This needs the list to
// be sorted already. An insertion can move the elements, so a reference from an earlier call must
// not be kept across a later one.
CraftStream& CraftArchive::stream(std::uint8_t id)
{
    auto at = std::find_if(streams.begin(), streams.end(), [id](const CraftStream& s) { return s.id >= id; });
    if (at != streams.end() && at->id == id) {
        return *at;
    }
    CraftStream fresh;
    fresh.id = id;
    return *streams.insert(at, fresh);
}

// The record holds only type and size, with no offset, so files sharing a stream are told apart by
// their order and must be added in the order their bytes should lie. Empty data creates no stream.
CraftArchive& CraftArchive::file(const std::string& name, const Bytes& data, std::uint8_t type)
{
    if (!data.empty()) {
        Bytes& raw = stream(streamOfType(type)).raw;
        raw.insert(raw.end(), data.begin(), data.end());
    }
    return fileWithRecord(name, data, recordHead(type, data.size()));
}

CraftArchive& CraftArchive::folder(const std::string& name)
{
    CraftEntry entry;
    entry.name = name;
    entry.kind = 1;
    entries.push_back(entry);
    return *this;
}

// Takes digest and size from the data but leaves the streams alone.
CraftArchive& CraftArchive::fileWithRecord(const std::string& name, const Bytes& data, const Bytes& record)
{
    CraftEntry entry;
    entry.name = name;
    entry.kind = 0;
    entry.sha256 = sha256(data);
    entry.size = data.size();
    entry.record = record;
    entries.push_back(entry);
    return *this;
}

Bytes normalPayload(const Bytes& raw)
{
    return lzma2Encode(raw, 2, kTestDictionary);
}

// Nine bytes: one for the type and eight for the size.
Bytes recordHead(std::uint8_t type, std::uint64_t size)
{
    Bytes out;
    appendU8(out, type);
    appendU64(out, size);
    return out;
}

namespace {

// The result runs parallel to the stream list: payload k belongs to stream k. A payload that was
// set is taken as it is, even if it does not decode to raw.
std::vector<Bytes> payloadsOf(const CraftArchive& archive)
{
    std::vector<Bytes> payloads;
    for (const CraftStream& s : archive.streams) {
        payloads.push_back(s.payload ? *s.payload : normalPayload(s.raw));
    }
    return payloads;
}

// Needs the payloads of the same archive, since the stream table records the size of each one.
Bytes catalogWith(const CraftArchive& archive, const std::vector<Bytes>& payloads)
{
    if (archive.catalogRaw) {
        return *archive.catalogRaw;
    }
    Bytes out;
    appendU8(out, archive.streamCount.value_or(static_cast<std::uint8_t>(archive.streams.size())));
    for (std::size_t k = 0; k < archive.streams.size(); ++k) {
        const CraftStream& s = archive.streams[k];
        StreamEntry entry;
        entry.id = s.id;
        entry.coder = static_cast<CoderId>(s.coder);  // any byte, to craft bad archives
        // An override changes only the declared number: rawSize 5 on a stream of 3 raw bytes
        // writes 5, while the payload still holds 3.
        entry.rawSize = s.rawSize.value_or(s.raw.size());
        entry.packedSize = s.packedSize.value_or(payloads[k].size());
        entry.sha256 = s.sha256.value_or(sha256(s.raw));
        appendStreamEntry(out, entry);
    }
    appendU32(out, archive.entryCount.value_or(static_cast<std::uint32_t>(archive.entries.size())));
    for (const CraftEntry& e : archive.entries) {
        appendString(out, e.name);
        appendU8(out, e.kind);
        // Only kind 1 goes without digest and record; an invalid kind such as 7 is written in the
        // layout of a file.
        if (e.kind != 1) {
            appendHash(out, e.sha256);
            out.insert(out.end(), e.record.begin(), e.record.end());
        }
    }
    out.insert(out.end(), archive.catalogTail.begin(), archive.catalogTail.end());
    return out;
}

} // namespace

Bytes catalogBytes(const CraftArchive& archive)
{
    return catalogWith(archive, payloadsOf(archive));
}

Bytes fileListBytes(const CraftArchive& archive)
{
    if (archive.fileList) {
        return *archive.fileList;
    }
    Bytes out;
    appendFileListCount(out, archive.fileListCount.value_or(static_cast<std::uint32_t>(archive.entries.size())));
    for (const CraftEntry& e : archive.entries) {
        // The defaults for size and digest follow the catalog's kind, not listKind, so overriding
        // the kind alone leaves the other fields as they were.
        std::uint8_t kind = e.listKind.value_or(e.kind);
        std::uint64_t size = e.listSize.value_or(e.kind == 1 ? 0 : e.size);
        Digest digest = e.listSha256.value_or(e.kind == 1 ? Digest{} : e.sha256);
        appendFileListEntry(out, kind, size, digest, e.listName.value_or(e.name));
    }
    out.insert(out.end(), archive.fileListTail.begin(), archive.fileListTail.end());
    return out;
}

Bytes buildArchive(const CraftArchive& archive)
{
    // Encoded once and used for both the catalog and the output, so the declared packed sizes
    // match what is stored.
    std::vector<Bytes> payloads = payloadsOf(archive);
    Bytes catalog = catalogWith(archive, payloads);
    Bytes packed = archive.catalogPacked ? *archive.catalogPacked : normalPayload(catalog);
    // Version 1 gets no file list, even if one was set, and its default declared size is then 0.
    Bytes list = archive.version == 1 ? Bytes{} : fileListBytes(archive);

    ArchiveHeader header;
    header.version = archive.version;
    header.coderClass = archive.coderClass;
    header.unpackTimeClass = archive.unpackTimeClass;
    // Measures the raw catalog built above, so a replaced packed catalog needs its own
    // catalogRawSize if the two are to agree.
    header.catalogRawSize = archive.catalogRawSize.value_or(catalog.size());
    header.catalogPackedSize = archive.catalogPackedSize.value_or(packed.size());
    header.fileListSize = archive.fileListSize.value_or(list.size());

    Bytes out;
    appendArchiveHeader(out, header);
    out.insert(out.end(), list.begin(), list.end());
    out.insert(out.end(), packed.begin(), packed.end());
    for (const Bytes& payload : payloads) {
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), archive.payloadTail.begin(), archive.payloadTail.end());
    // The default digest covers everything written so far, including payloadTail, so it still
    // matches when another field was spoiled and a reader gets past the trailer to that fault.
    appendHash(out, archive.trailer.value_or(sha256(out)));
    return out;
}

} // namespace testsupport

} // namespace dova
