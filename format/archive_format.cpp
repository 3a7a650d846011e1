/*
 * Writes and reads the archive's header, stream table and file list as byte fields in a fixed
 * order. The append functions write what they are given, while the readers check counts, sizes and
 * order before a value is relied on. Payload offsets are not stored: readStreamTable derives them
 * by adding up packed sizes, so the order of the entries matters.
 */
#include "format/archive_format.h"

#include "format/coder_ids.h"
#include "util/saturating.h"

#include <algorithm>
#include <limits>

namespace dova {

namespace {

bool isZero(const Digest& digest)
{
    return std::all_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

void appendArchiveHeader(Bytes& out, const ArchiveHeader& header)
{
    out.insert(out.end(), kArchiveMagic, kArchiveMagic + kArchiveMagicSize);
    appendU16(out, header.version);
    appendU8(out, header.coderClass);
    appendU8(out, header.unpackTimeClass);
    appendU64(out, header.catalogRawSize);
    appendU64(out, header.catalogPackedSize);
    // The fields above take 8 + 2 + 1 + 1 + 8 + 8 = 28 bytes; this one makes 36.
    if (header.version != 1) {
        appendU64(out, header.fileListSize);
    }
}

void appendStreamEntry(Bytes& out, const StreamEntry& entry)
{
    appendU8(out, entry.id);
    appendU8(out, coderByte(entry.coder));
    appendU64(out, entry.rawSize);
    appendU64(out, entry.packedSize);
    appendHash(out, entry.sha256);
}

bool readStreamTable(ByteReader& catalog, std::uint64_t payloadStart, std::uint64_t trailerStart,
                     std::vector<StreamEntry>& streams, std::wstring& message)
{
    streams.clear();
    // Preset so that the plain early returns report damage; success clears it. After a failure,
    // streams may still hold the entries read before the bad one.
    message = kMsgDamaged;
    std::uint8_t count = catalog.readU8();
    if (!catalog.ok || payloadStart > trailerStart) {
        return false;
    }
    std::uint64_t offset = payloadStart;
    std::uint64_t totalRaw = 0;
    // Starts below 0 so that id 0 passes the strictly rising test.
    int previousId = -1;
    for (std::uint8_t i = 0; i < count; ++i) {
        if (catalog.remaining() < kStreamEntrySize) {
            return false;
        }
        StreamEntry entry;
        entry.id = catalog.readU8();
        const std::uint8_t coder = catalog.readU8();
        entry.coder = static_cast<CoderId>(coder);
        entry.rawSize = catalog.readU64();
        entry.packedSize = catalog.readU64();
        entry.sha256 = catalog.readHash();
        // offset never exceeds trailerStart, so the subtraction cannot wrap, whereas offset +
        // packedSize could for a huge stored size.
        if (!catalog.ok || entry.id > kMaxStreamId || static_cast<int>(entry.id) <= previousId ||
            !isKnownCoder(coder) || entry.rawSize == 0 || entry.packedSize == 0 ||
            entry.packedSize > trailerStart - offset) {
            return false;
        }
        // Saturating, so a sum that overflows cannot wrap to a small total and pass the limit.
        totalRaw = addSaturating(totalRaw, entry.rawSize);
        if (entry.rawSize > kMaxStreamRawSize || totalRaw > kMaxTotalStreamRawSize) {
            message = kMsgSizesBeyond;
            return false;
        }
        entry.payloadOffset = offset;
        offset += entry.packedSize;
        previousId = entry.id;
        streams.push_back(entry);
    }
    if (offset != trailerStart) {
        return false;
    }
    message.clear();
    return true;
}

void appendFileListCount(Bytes& out, std::uint32_t count)
{
    appendU32(out, count);
}

void appendFileListEntry(Bytes& out, std::uint8_t kind, std::uint64_t size, const Digest& digest,
                         const std::string& name)
{
    appendU8(out, kind);
    appendU64(out, size);
    appendHash(out, digest);
    // The length is stored in 16 bits, and readFileListEntry accepts only 1 to 32767, so the name
    // must fit that range.
    appendU16(out, static_cast<std::uint16_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

bool readFileListEntry(ByteReader& list, FileListEntry& entry)
{
    if (list.remaining() < kFileListEntryFixedSize) {
        // Failure moves the cursor to the end, so nothing more can be read from a broken list.
        list.cursor = list.end;
        list.ok = false;
        return false;
    }
    entry.kind = list.readU8();
    entry.size = list.readU64();
    entry.sha256 = list.readHash();
    std::size_t length = list.readU16();
    if (entry.kind > kEntryFolder || length < 1 || length > kMaxFileListNameLength || length > list.remaining()) {
        list.cursor = list.end;
        list.ok = false;
        return false;
    }
    // The name points into the list's own bytes, without a terminator, so those bytes must outlive
    // the entry.
    entry.name = list.cursor;
    entry.nameLength = length;
    list.cursor += length;
    return true;
}

bool checkFileList(const std::uint8_t* data, std::uint64_t size, std::uint32_t* count)
{
    *count = 0;
    if (size < 4) {
        return false;
    }
    ByteReader list(data, static_cast<std::size_t>(size));
    std::uint32_t n = list.readU32();
    *count = n;
    // An entry takes at least 44 bytes, 43 fixed and one of name. With size 92, (92 - 4) / 44 is
    // 2, so a count of 3 is refused before the loop. Dividing avoids a product that might
    // overflow.
    if (n > kMaxEntryCount || (size - 4) / 44 < n) {
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        FileListEntry entry;
        if (!readFileListEntry(list, entry)) {
            return false;
        }
        if (entry.kind == kEntryFolder && (entry.size != 0 || !isZero(entry.sha256))) {
            return false;
        }
    }
    return list.remaining() == 0;
}

} // namespace dova
