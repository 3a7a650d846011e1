/*
 * Reads an archive held in memory and lists its streams, entries and POD members without unpacking
 * the files themselves. The header gives the place of the packed catalog; once that is decoded,
 * its stream table leads to the PodMeta stream, which supplies the names of POD members. The
 * entries are then walked in a single forward pass, with the catalog reader and the PodMeta cursor
 * advancing together, so records must be read in stored order and none skipped. The first error
 * ends the listing with a message. The finished listing can be printed as indented text or
 * searched by name.
 */
#include "tools/archive_records.h"

#include "coders/backend.h"
#include "format/file_records.h"
#include "format/pod_layout.h"
#include "format/stream_ids.h"
#include "util/byte_order.h"

#include <algorithm>
#include <iterator>

namespace dova {

namespace {


// The PodMeta stream read front to back: each POD takes its head, then its gaps.
struct PodMetaCursor {
    DecodeBuffer bytes;
    bool decoded = false;
    std::uint64_t position = 0;

    // The head of the next POD, or null when it is not at hand; always moves on.
    const std::uint8_t* takeHead(std::uint64_t headSize, std::uint64_t gapsSize)
    {
        // The sizes come from the archive, so they are compared one after the other against what
        // is left; adding them first could overflow. With 100 bytes left, a head of 60 and gaps of
        // 50 fail because 50 is more than the remaining 40.
        const std::uint64_t left = bytes.size > position ? bytes.size - position : 0;
        const std::uint8_t* head = nullptr;
        if (decoded && headSize <= left && gapsSize <= left - headSize) {
            head = bytes.data.get() + position;
        }
        // A POD that does not fit moves the cursor to the end, so a later POD cannot take bytes
        // from the middle of this one as its head.
        position = headSize <= left && gapsSize <= left - headSize ? position + headSize + gapsSize : bytes.size;
        return head;
    }
};

// Reads file records from the shared catalog reader, each call leaving it at the start of the next
// record. It owns nothing: reader, cursor and error text belong to the caller and must outlive it.
class CatalogWalker {
public:
    CatalogWalker(ByteReader& catalog, PodMetaCursor& podMeta, std::string& error)
        : catalog_(catalog), podMeta_(podMeta), error_(error)
    {
    }

    bool readRecord(ListedFile& file, bool topLevel)
    {
        RecordHead head;
        if (!readRecordHead(catalog_, head)) {
            return fail("a file record is cut short");
        }
        file.type = head.type;
        file.size = head.size;
        // Types without sizes of their own end here. The others read their extra fields even where
        // little of them is listed, because the next record begins right after.
        switch (file.type) {
        case Plain:
        case BinWhole:
        case Jpeg:
        case Txt:
            return true;
        case Pod:
            // PODs do not nest, which also limits the recursion between readRecord and readPod to
            // one level, whatever the catalog says.
            return topLevel ? readPod(file) : fail("a POD record below the top level");
        case Png: {
            PngRecord record;
            if (!readPngRecord(catalog_, record)) {
                return fail("a file record is cut short");
            }
            file.parts = {record.skeletonSize, record.filtersSize, record.pixelsSize, record.recipeSize};
            return true;
        }
        case Tga: {
            TgaRecord record;
            if (!readTgaRecord(catalog_, record)) {
                return fail("a file record is cut short");
            }
            file.rle = record.runLength == 1;
            file.parts = {record.headerSize, record.pixelsSize, record.tailSize};
            // Only 0 and 1 are valid flags; a value of 2, say, fails the whole listing instead of
            // being shown as uncompressed.
            return record.runLength <= 1 || fail("a TGA record with a bad run-length flag");
        }
        case BinSplit: {
            BinRecord record;
            if (!readBinRecord(catalog_, record)) {
                return fail("a file record is cut short");
            }
            file.parts.assign(record.sizes.begin(), record.sizes.end());
            return true;
        }
        default:
            return fail("a file record of unknown type " + std::to_string(file.type));
        }
    }

private:
    bool fail(const std::string& reason)
    {
        error_ = reason;
        return false;
    }

    // The records of the members follow the POD record directly in the catalog, while their names
    // sit in the POD's head in PodMeta. Missing names are no error, but a bad member record is.
    bool readPod(ListedFile& file)
    {
        PodRecord record;
        if (!readPodRecord(catalog_, record)) {
            return fail("a POD record is cut short");
        }
        const std::uint64_t headSize = record.headSize;
        const std::uint64_t gapsSize = record.gapsSize;
        const std::uint32_t memberCount = record.memberCount;
        // Each member needs at least kMinRecordSize bytes, so this bounds the resize below before
        // a damaged count can ask for a huge amount of memory. Dividing avoids an overflow in the
        // product.
        if (memberCount > catalog_.remaining() / kMinRecordSize) {
            return fail("a POD record with more members than the catalog holds");
        }
        file.parts = {headSize, gapsSize};
        const std::uint8_t* head = podMeta_.takeHead(headSize, gapsSize);
        // A head whose size does not match the member count cannot be indexed by member, so it is
        // dropped and the members are named by number. The cursor has already moved past it.
        if (head && headSize != podHeadSize(memberCount)) {
            head = nullptr;
        }
        file.members.resize(memberCount);
        for (std::uint32_t j = 0; j < memberCount; ++j) {
            ListedFile& member = file.members[j];
            // Without a usable head the members become #0, #1 and so on, in catalog order.
            member.name = head ? podEntryName(head, static_cast<std::size_t>(headSize), j) : std::string("#").append(std::to_string(j));
            if (!readRecord(member, false)) {
                return false;
            }
        }
        return true;
    }

    ByteReader& catalog_;
    PodMetaCursor& podMeta_;
    std::string& error_;
};

// Finding no PodMeta stream, or one with another coder, still returns true: decoded stays false
// and POD members get numbers for names. Only a Normal stream that fails to decode is an error.
bool decodePodMeta(const std::uint8_t* data, const std::vector<StreamEntry>& streams, PodMetaCursor& podMeta,
                   std::string& error)
{
    for (const StreamEntry& stream : streams) {
        if (stream.id != PodMeta || stream.coder != CoderId::Normal) {
            continue;
        }
        Backend* normal = backendFor(CoderId::Normal);
        if (!normal || !normal->decode(data + stream.payloadOffset, stream.packedSize, stream.rawSize, podMeta.bytes)) {
            error = "the PodMeta stream does not decode";
            return false;
        }
        podMeta.decoded = true;
    }
    return true;
}

} // namespace

// On failure, out can already hold the streams and the entries read so far, so callers go by the
// return value.
bool listArchiveRecords(const std::uint8_t* data, std::size_t size, ArchiveListing& out, std::string& error)
{
    out = ArchiveListing();
    error.clear();
    // The size is tested first, so that the magic and the fixed header fields are read, and the
    // trailer size is subtracted, only for input of at least the minimum length.
    if (size < kMinArchiveSizeV1 || !std::equal(kArchiveMagic, kArchiveMagic + kArchiveMagicSize, data)) {
        error = "not an archive";
        return false;
    }
    const std::uint16_t version = loadLittleEndian16(data + kVersionOffset);
    if (version != 1 && version != 2) {
        error = "archive version " + std::to_string(version);
        return false;
    }
    if (version == 2 && size < kMinArchiveSizeV2) {
        error = "the header is cut short";
        return false;
    }
    const std::uint64_t catalogRawSize = loadLittleEndian64(data + kCatalogRawSizeOffset);
    const std::uint64_t catalogPackedSize = loadLittleEndian64(data + kCatalogPackedSizeOffset);
    const std::uint64_t fileListSize = version == 2 ? loadLittleEndian64(data + kFileListSizeOffset) : 0;
    const std::uint64_t trailerStart = size - kTrailerSize;
    const std::uint64_t headerSize = version == 2 ? kHeaderSizeV2 : kHeaderSizeV1;
    // Each test makes the subtraction in the next one valid, so nothing wraps below zero. With 100
    // bytes between header and trailer and a file list of 30, a packed catalog of 71 is refused
    // because only 70 are left. The cap on the raw size limits what the decoder is asked to
    // produce.
    if (fileListSize > trailerStart - headerSize ||
        catalogPackedSize > trailerStart - headerSize - fileListSize || catalogRawSize == 0 ||
        catalogRawSize > kMaxCatalogRawSize) {
        error = "the catalog sizes do not fit the file";
        return false;
    }
    const std::uint64_t catalogStart = headerSize + fileListSize;
    DecodeBuffer catalogBytes;
    Backend* normal = backendFor(CoderId::Normal);
    if (!normal || !normal->decode(data + catalogStart, catalogPackedSize, catalogRawSize, catalogBytes)) {
        error = "the catalog does not decode";
        return false;
    }

    ByteReader catalog(catalogBytes.data.get(), static_cast<std::size_t>(catalogBytes.size));
    std::wstring message;
    // The end of the catalog and the start of the trailer are passed as the range for the stream
    // payloads. This has to succeed before decodePodMeta uses the offsets as positions in data.
    if (!readStreamTable(catalog, catalogStart + catalogPackedSize, trailerStart, out.streams, message)) {
        error = "the stream table is inconsistent";
        return false;
    }
    PodMetaCursor podMeta;
    if (!decodePodMeta(data, out.streams, podMeta, error)) {
        return false;
    }

    const std::uint32_t entryCount = catalog.readU32();
    // An entry takes at least one byte, so a count above the remaining bytes cannot be true; this
    // also bounds the reserve below.
    if (!catalog.ok || entryCount > catalog.remaining()) {
        error = "the entry count does not fit the catalog";
        return false;
    }
    CatalogWalker walker(catalog, podMeta, error);
    out.entries.reserve(entryCount);
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        ListedEntry entry;
        entry.file.name = catalog.readString();
        const std::uint8_t kind = catalog.readU8();
        if (!catalog.ok || kind > kEntryFolder) {
            error = "entry " + std::to_string(i) + " is cut short or of unknown kind";
            return false;
        }
        entry.isFolder = kind == kEntryFolder;
        if (!entry.isFolder) {
            // The hash is not listed, but it lies between the kind and the file record and has to
            // be read past. Folders have neither hash nor record.
            catalog.readHash();
            if (!walker.readRecord(entry.file, true)) {
                // The walker knows only the reason, so the name of the top-level entry is added
                // here, also when a POD member was at fault.
                error += " (" + entry.file.name + ")";
                return false;
            }
        }
        out.entries.push_back(std::move(entry));
    }
    // A correct walk uses up the catalog exactly; leftover bytes mean that the count or some
    // record does not match the data.
    if (catalog.remaining() != 0) {
        error = "bytes are left after the last catalog entry";
        return false;
    }
    return true;
}

bool listArchiveRecords(const Bytes& archive, ArchiveListing& out, std::string& error)
{
    return listArchiveRecords(archive.data(), archive.size(), out, error);
}

std::string fileTypeName(std::uint8_t type)
{
    // Indexed by the type number, so the order must follow the type values. A number past the end,
    // such as 8, is shown as "type 8".
    static const char* const names[] = {"plain", "pod", "png", "tga", "bin-whole", "jpeg", "text", "bin-split"};
    return type < std::size(names) ? names[type] : "type " + std::to_string(type);
}

namespace {

void formatFile(const ListedFile& file, const std::string& indent, std::string& text)
{
    std::string type = fileTypeName(file.type);
    // Pads to 9 characters, the length of "bin-whole", so that names line up; taking the maximum
    // keeps a longer type from being cut.
    type.resize(std::max<std::size_t>(type.size(), 9), ' ');
    text += indent + type + "  " + file.name + "\n";
    for (const ListedFile& member : file.members) {
        formatFile(member, indent + "    ", text);
    }
}

} // namespace

std::string formatArchiveRecords(const ArchiveListing& listing)
{
    std::string text;
    for (const ListedEntry& entry : listing.entries) {
        if (!entry.isFolder) {
            formatFile(entry.file, "", text);
        }
    }
    return text;
}

// Looks at top-level entries only, folders included, and not at POD members. With duplicate names
// the first wins. The pointer leads into listing and is valid only while its entries stay
// unchanged.
const ListedEntry* findListedEntry(const ArchiveListing& listing, const std::string& name)
{
    for (const ListedEntry& entry : listing.entries) {
        if (entry.file.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace dova
