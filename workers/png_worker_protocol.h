#pragma once

#include "png/png_parts.h"
#include "workers/child_process.h"

#include <cstdint>
#include <vector>

// The "PGW1" request and reply of the PNG worker child. Little-endian.
namespace dova {

inline constexpr std::uint32_t kPngWorkerMagic = 0x31574750;  // "PGW1"
inline constexpr std::size_t kPngWorkerHeaderSize = 8;
inline constexpr std::size_t kPngWorkerRecordSize = 60;
inline constexpr std::uint32_t kPngWorkerMaxRecords = 65536;
inline constexpr std::uint64_t kPngWorkerMaxPart = 0x80000000;      // 2 GiB
inline constexpr std::uint64_t kPngWorkerMaxParts = 0x100000000;    // 4 GiB in all
inline constexpr std::size_t kPngReplyHeaderSize = 9;               // status, u64 length
inline const wchar_t* const kPngWorkerSwitch = L"--png-worker";

// One file of a request: the header fields of its parts, the size the
// rebuilt file must have and the sizes of its four parts.
struct PngWorkerRecord {
    PngHeader header;  // unfiltered read as 1 when its byte is nonzero
    std::uint64_t fileSize = 0;
    std::uint64_t skeletonSize = 0;
    std::uint64_t filtersSize = 0;
    std::uint64_t pixelsSize = 0;
    std::uint64_t recipeSize = 0;
};

// One file of a request: its record and its four parts (skeleton, filters,
// pixels, recipe), which the request points at without copying.
struct PngRequestFile {
    PngWorkerRecord record;
    ByteSpan parts[4];
};

// A request ready for the launcher: header and records in head, and the
// spans in order (head, then each file's parts).
struct PngWorkerRequest {
    Bytes head;
    std::vector<ByteSpan> spans;
};
void buildPngWorkerRequest(const std::vector<PngRequestFile>& files, PngWorkerRequest& request);

void writePngWorkerHeader(std::uint8_t* out, std::uint32_t count);
// False on a wrong magic or a count outside 1..65536.
bool readPngWorkerHeader(const std::uint8_t* in, std::uint32_t& count);
void writePngWorkerRecord(std::uint8_t* out, const PngWorkerRecord& record);
PngWorkerRecord readPngWorkerRecord(const std::uint8_t* in);
// Whether every part is at most 2 GiB and all together at most 4 GiB; total
// receives the sum.
bool pngWorkerPartsFit(const std::vector<PngWorkerRecord>& records, std::uint64_t& total);

// The rebuilt files in a collected reply, one per record; false at the first
// record that breaks a rule and when bytes remain after the last.
bool readPngWorkerReplies(const std::uint8_t* reply, std::uint64_t size, const std::vector<std::uint64_t>& fileSizes,
                          std::vector<ByteSpan>& files);

// Reads a request and answers it: exit code 0, or 2-6.
std::uint32_t servePngRequestWith(PipeRead read, PipeWrite write, void* context);

} // namespace dova
