#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dova {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

void appendU8(Bytes& out, std::uint8_t value);
void appendU16(Bytes& out, std::uint16_t value);
void appendU32(Bytes& out, std::uint32_t value);
void appendU64(Bytes& out, std::uint64_t value);
// u32 length, then the bytes.
void appendString(Bytes& out, const std::string& bytes);
void appendHash(Bytes& out, const Digest& digest);

// Bounds-checked little-endian reader over bytes it does not own. ok turns
// false at the first read that does not fit and stays false; the cursor then
// stands at the end.
struct ByteReader {
    const std::uint8_t* cursor;
    const std::uint8_t* end;
    bool ok = true;

    ByteReader(const std::uint8_t* data, std::size_t length);

    std::size_t remaining() const { return static_cast<std::size_t>(end - cursor); }
    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::uint64_t readU64();
    std::string readString();
    Digest readHash();
};

// Decoded streams by id with how much of each was taken: the next n bytes of
// stream id, or nullptr when they are not there. A missing stream yields an
// empty slice for n == 0. On success *slice is set (may be null for n == 0).
bool takeStreamBytes(const std::vector<const Bytes*>& streams, std::vector<std::uint64_t>& taken,
                     std::size_t id, std::uint64_t n, const std::uint8_t** slice);

} // namespace dova
