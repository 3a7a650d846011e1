#pragma once

#include "paq/paq_segment.h"

#include <cstddef>
#include <cstdint>

// The "PQW1" request of the PAQ worker child: an 18-byte header, count
// PaqSegment records of 13 bytes, then total data bytes (raw bytes to
// encode, or coded bytes to decode). Little-endian. The reply is the result
// bytes without framing; it counts only when the child exits with 0.
namespace dova {

inline constexpr std::uint32_t kPaqWorkerMagic = 0x31575150; // "PQW1"
inline constexpr std::size_t kPaqRequestHeaderSize = 18;
inline constexpr std::uint8_t kPaqModeEncode = 1;
inline constexpr std::uint8_t kPaqModeDecode = 2;
inline const wchar_t* const kPaqWorkerSwitch = L"--paq-worker";

struct PaqRequestHeader {
    std::uint32_t magic = kPaqWorkerMagic;
    std::uint8_t mode = kPaqModeEncode;
    std::uint8_t level = 1;
    std::uint32_t count = 0;
    std::uint64_t total = 0;
};

void writePaqRequestHeader(std::uint8_t* out, const PaqRequestHeader& header);
PaqRequestHeader readPaqRequestHeader(const std::uint8_t* in);

// Exit codes of the PAQ worker child.
enum PaqWorkerExit : std::uint32_t {
    kPaqExitOk = 0,
    kPaqExitArguments = 2,      // fewer than four arguments
    kPaqExitTestCode = 5,       // the test output "rc"
    kPaqExitHeader = 10,        // header unread, wrong magic or mode; or a bad pipe handle
    kPaqExitHeaderRange = 11,   // level, count or total out of range
    kPaqExitRecordsRead = 12,
    kPaqExitRecord = 13,        // a record not valid, or the lengths past 16 MiB
    kPaqExitEncodeTotal = 14,   // encode data length differs from the lengths
    kPaqExitDataRead = 15,
    kPaqExitReplyWrite = 16,
    kPaqExitCoderError = 20,    // the coder's fatal errors and any other exception
    kPaqExitOutOfMemory = 21,   // the allocator failed
};

} // namespace dova
