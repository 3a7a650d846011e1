#pragma once

#include "util/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dova {

// Writes .rkarc archives for tests, valid or malformed: every header field,
// the file list, the catalog (stream table, entries and their records), the
// payloads and the trailer can be set on their own. Defaults give a valid
// archive; each optional replaces what would be derived.
namespace testsupport {

struct CraftStream {
    std::uint8_t id = 2;
    std::uint8_t coder = 1;
    Bytes raw;                                // the decoded bytes
    std::optional<std::uint64_t> rawSize;     // declared; default raw.size()
    std::optional<Digest> sha256;             // declared; default the digest of raw
    std::optional<Bytes> payload;             // stored; default the Normal payload of raw
    std::optional<std::uint64_t> packedSize;  // declared; default the payload's size
};

struct CraftEntry {
    std::string name;
    std::uint8_t kind = 0;  // 0 file, 1 folder; any byte is written
    Digest sha256{};        // files
    std::uint64_t size = 0; // files: for the file list
    Bytes record;           // files: the FileRecord bytes
    // The file list's view of the entry; default the catalog's.
    std::optional<std::string> listName;
    std::optional<std::uint8_t> listKind;
    std::optional<std::uint64_t> listSize;
    std::optional<Digest> listSha256;
};

struct CraftArchive {
    std::uint16_t version = 2;
    std::uint8_t coderClass = 1;
    std::uint8_t unpackTimeClass = 1;
    std::vector<CraftStream> streams;  // written in this order
    std::vector<CraftEntry> entries;

    std::optional<std::uint8_t> streamCount;
    std::optional<std::uint32_t> entryCount;
    std::optional<std::uint32_t> fileListCount;
    Bytes catalogTail;   // after the last catalog entry
    Bytes fileListTail;  // after the last file-list entry
    Bytes payloadTail;   // between the last payload and the trailer
    std::optional<Bytes> fileList;       // replaces the whole file list
    std::optional<Bytes> catalogRaw;     // replaces the whole raw catalog
    std::optional<Bytes> catalogPacked;  // replaces the packed catalog
    std::optional<std::uint64_t> catalogRawSize;
    std::optional<std::uint64_t> catalogPackedSize;
    std::optional<std::uint64_t> fileListSize;
    std::optional<Digest> trailer;

    // Helpers that keep streams in rising id order.
    CraftStream& stream(std::uint8_t id);
    // A file stored whole (type Plain, Jpeg, BinWhole or Txt) in its stream.
    CraftArchive& file(const std::string& name, const Bytes& data, std::uint8_t type = 0);
    CraftArchive& folder(const std::string& name);
    // A file with a record written by the caller; its slices are appended to
    // the streams by the caller too.
    CraftArchive& fileWithRecord(const std::string& name, const Bytes& data, const Bytes& record);
};

// The Normal payload of bytes (property byte + LZMA2), small dictionary.
Bytes normalPayload(const Bytes& raw);

// The raw catalog, file list and whole archive of a crafted archive.
Bytes catalogBytes(const CraftArchive& archive);
Bytes fileListBytes(const CraftArchive& archive);
Bytes buildArchive(const CraftArchive& archive);

// Record heads: type and size, then whatever the type needs.
Bytes recordHead(std::uint8_t type, std::uint64_t size);

} // namespace testsupport

} // namespace dova
