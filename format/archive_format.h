#pragma once

// Byte layout of a .rkarc archive and the limits every reader applies.
//
//   header (28 bytes in version 1, 36 in version 2)
//   FileList (version 2 only, fileListSize bytes)
//   packed Catalog (catalogPackedSize bytes: Normal-coder payload)
//   stream payloads, one per stream entry, in catalog order, back to back
//   trailer: SHA-256 of every byte before it
//
// All integers are little-endian; there is no padding anywhere.

#include "format/coder_ids.h"
#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// ---- Header ----------------------------------------------------------------

inline constexpr std::uint8_t kArchiveMagic[8] = {'V', 'A', 'R', 'I', 'D', 'I', 'R', 'I'};
inline constexpr std::size_t kArchiveMagicSize = 8;
inline constexpr std::uint16_t kArchiveVersion = 2;  // the version written
inline constexpr std::uint16_t kOldestArchiveVersion = 1;  // read, never written

inline constexpr std::size_t kVersionOffset = 8;
inline constexpr std::size_t kCoderClassOffset = 10;
inline constexpr std::size_t kUnpackTimeClassOffset = 11;
inline constexpr std::size_t kCatalogRawSizeOffset = 12;
inline constexpr std::size_t kCatalogPackedSizeOffset = 20;
inline constexpr std::size_t kFileListSizeOffset = 28;  // version 2 only

inline constexpr std::size_t kHeaderSizeV1 = 28;
inline constexpr std::size_t kHeaderSizeV2 = 36;
inline constexpr std::size_t kTrailerSize = 32;
// Shortest archives: header + trailer.
inline constexpr std::size_t kMinArchiveSizeV1 = kHeaderSizeV1 + kTrailerSize;  // 60
inline constexpr std::size_t kMinArchiveSizeV2 = kHeaderSizeV2 + kTrailerSize;  // 68

// coderClass: 1 when every stream uses the Normal coder, 2 otherwise.
inline constexpr std::uint8_t kCoderClassNormal = 1;
inline constexpr std::uint8_t kCoderClassBest = 2;

struct ArchiveHeader {
    std::uint16_t version = kArchiveVersion;
    std::uint8_t coderClass = kCoderClassNormal;
    std::uint8_t unpackTimeClass = 1;  // units of 5 s, 1..255; 0 in version 1
    std::uint64_t catalogRawSize = 0;
    std::uint64_t catalogPackedSize = 0;
    std::uint64_t fileListSize = 0;  // version 2 only
};

// Appends the header: 36 bytes, or 28 when header.version is 1 (no
// fileListSize). Writes the fields as given; no rule is checked.
void appendArchiveHeader(Bytes& out, const ArchiveHeader& header);

// ---- Catalog -----------------------------------------------------------------
//
//   u8 streamCount, streamCount x 50-byte stream entries (rising ids),
//   u32 entryCount, entries: u32 nameLength, name, u8 kind,
//   files only: 32-byte digest and the FileRecord.

inline constexpr std::size_t kStreamEntrySize = 50;
inline constexpr std::uint8_t kMaxStreamId = 17;

inline constexpr std::uint8_t kEntryFile = 0;
inline constexpr std::uint8_t kEntryFolder = 1;

// One stream of the catalog; the payload offset is not stored but follows from
// the order (the first payload starts where the packed catalog ends).
struct StreamEntry {
    std::uint8_t id = 0;
    CoderId coder = CoderId::Normal;
    std::uint64_t rawSize = 0;
    std::uint64_t packedSize = 0;
    Digest sha256{};
    std::uint64_t payloadOffset = 0;
};

// Appends the 50 stored bytes of a stream entry (id, coder, raw size, packed
// size, digest).
void appendStreamEntry(Bytes& out, const StreamEntry& entry);

// Reads the stream count and table at the reader's position and checks the
// stream-table rules: ids 0..17 strictly rising, a known coder, sizes not 0,
// each payload within [payloadStart, trailerStart), the size limits below, and
// the payloads ending exactly at trailerStart. Fills payload offsets. On
// failure *message holds the line to report and false is returned.
bool readStreamTable(ByteReader& catalog, std::uint64_t payloadStart, std::uint64_t trailerStart,
                     std::vector<StreamEntry>& streams, std::wstring& message);

// ---- FileList (version 2) --------------------------------------------------
//
//   u32 count, then per entry: u8 kind, u64 size (0 for a folder), 32-byte
//   digest (zeros for a folder), u16 nameLength (1..32767), name bytes.

inline constexpr std::size_t kFileListEntryFixedSize = 43;  // 1 + 8 + 32 + 2
inline constexpr std::size_t kMaxFileListNameLength = 32767;

struct FileListEntry {
    std::uint8_t kind = kEntryFile;
    std::uint64_t size = 0;
    Digest sha256{};
    const std::uint8_t* name = nullptr;
    std::size_t nameLength = 0;
};

void appendFileListCount(Bytes& out, std::uint32_t count);
void appendFileListEntry(Bytes& out, std::uint8_t kind, std::uint64_t size, const Digest& digest,
                         const std::string& name);
// Bytes one entry takes in the FileList.
inline std::uint64_t fileListEntrySize(std::size_t nameBytes) { return kFileListEntryFixedSize + nameBytes; }

// Reads one entry; false (reader left failed) when it is cut short, its kind is
// above 1, or its name length is outside 1..32767 or beyond the bytes left.
bool readFileListEntry(ByteReader& list, FileListEntry& entry);

// The FileList rules: at least 4 bytes; count at most 1,000,000 and not more
// entries than the bytes can hold; every entry readable; folders with size 0
// and a zero digest; no bytes left over. *count is the list's count (0 when it
// has fewer than 4 bytes).
bool checkFileList(const std::uint8_t* data, std::uint64_t size, std::uint32_t* count);

// ---- FileRecord --------------------------------------------------------------

inline constexpr std::uint8_t kMaxFileType = 7;

// ---- Limits ----------------------------------------------------------------

inline constexpr std::uint64_t kMaxCatalogRawSize = 268435456;     // 256 MiB
inline constexpr std::uint64_t kMaxFileListSize = 268435456;       // 256 MiB
inline constexpr std::uint32_t kMaxEntryCount = 1000000;
inline constexpr std::uint64_t kMaxStreamRawSize = 2147483648;     // 2 GiB per stream
inline constexpr std::uint64_t kMaxTotalStreamRawSize = 8589934592; // 8 GiB over all streams
// POD limits and layout: splitters/pod_splitter.h (kMaxPodSize, kMaxPodEntries,
// kPodHeaderSize, kPodEntrySize).

// ---- Messages --------------------------------------------------------------

inline constexpr const wchar_t* kMsgDamaged = L"The archive is damaged (incomplete download?). Nothing was written.";
inline constexpr const wchar_t* kMsgNotArchive = L"This file is not an RKFL Dova archive.";
inline constexpr const wchar_t* kMsgNewerVersion =
    L"This archive was made with a newer RKFL Dova. Please update RKFL Dova to open it.";
inline constexpr const wchar_t* kMsgSizesBeyond =
    L"The archive declares sizes beyond what RKFL Dova supports and was refused.";
inline constexpr const wchar_t* kMsgUnsafePath = L"The archive contains an unsafe path and was refused: ";
inline constexpr const wchar_t* kMsgSamePathTwice = L"The archive contains the same path twice and was refused: ";
inline constexpr const wchar_t* kMsgRecordInconsistentPrefix = L"The archive is damaged: a file record is inconsistent (";
inline constexpr const wchar_t* kMsgRecordInconsistentSuffix = L"). Nothing was written.";
inline constexpr const wchar_t* kMsgStopped = L"Stopped.";

} // namespace dova
