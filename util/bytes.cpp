/*
 * Writes integers, strings and digests to a growing byte vector in little-endian order, and reads
 * them back through a cursor. Reads check the remaining length first; one that does not fit clears
 * ok, moves the cursor to the end and returns zero or empty, so a caller can read several fields
 * and test ok once. A separate function hands out consecutive slices of decoded streams.
 */
#include "util/bytes.h"

#include "util/byte_order.h"

#include <cstring>

namespace dova {

void appendU8(Bytes& out, std::uint8_t value)
{
    out.push_back(value);
}

void appendU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Lowest byte first: 0x12345678 is appended as 78 56 34 12.
void appendU32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendU64(Bytes& out, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendString(Bytes& out, const std::string& bytes)
{
    appendU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendHash(Bytes& out, const Digest& digest)
{
    out.insert(out.end(), digest.begin(), digest.end());
}

ByteReader::ByteReader(const std::uint8_t* data, std::size_t length) : cursor(data), end(data + length) {}

std::uint8_t ByteReader::readU8()
{
    if (remaining() < 1) {
        ok = false;
        cursor = end;
        return 0;
    }
    return *cursor++;
}

std::uint32_t ByteReader::readU32()
{
    if (remaining() < 4) {
        ok = false;
        cursor = end;
        return 0;
    }
    const std::uint32_t value = loadLittleEndian32(cursor);
    cursor += 4;
    return value;
}

std::uint16_t ByteReader::readU16()
{
    if (remaining() < 2) {
        ok = false;
        cursor = end;
        return 0;
    }
    const std::uint16_t value = loadLittleEndian16(cursor);
    cursor += 2;
    return value;
}

// Two 32-bit reads, low half first. With only 5 bytes left the low half is read and the high half
// fails, so the result is meaningless unless ok is still true.
std::uint64_t ByteReader::readU64()
{
    std::uint64_t low = readU32();
    std::uint64_t high = readU32();
    return low | high << 32;
}

std::string ByteReader::readString()
{
    std::uint32_t length = readU32();
    // The length is checked against the bytes present before the string is built, so a corrupt
    // length cannot cause a huge allocation.
    if (!ok || remaining() < length) {
        ok = false;
        cursor = end;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(cursor), length);
    cursor += length;
    return text;
}

Digest ByteReader::readHash()
{
    Digest digest{};
    if (remaining() < digest.size()) {
        ok = false;
        cursor = end;
        return digest;
    }
    std::memcpy(digest.data(), cursor, digest.size());
    cursor += digest.size();
    return digest;
}

bool takeStreamBytes(const std::vector<const Bytes*>& streams, std::vector<std::uint64_t>& taken, std::size_t id,
                     std::uint64_t n, const std::uint8_t** slice)
{
    const Bytes* stream = id < streams.size() ? streams[id] : nullptr;
    if (!stream) {
        if (n != 0) {
            return false;
        }
        *slice = nullptr;
        return true;
    }
    // taken needs a counter for each stream that is present; it is not grown here.
    if (id >= taken.size()) {
        return false;
    }
    std::uint64_t size = stream->size();
    std::uint64_t used = taken[id];
    // Compare against what is left rather than adding, so huge n cannot wrap.
    if (used > size || n > size - used) {
        return false;
    }
    *slice = stream->data() + used;
    // Advanced only on success, so a refused request changes nothing. With 10 bytes and 8 taken, n
    // = 3 is refused, and n = 2 then returns the last two.
    taken[id] = used + n;
    return true;
}

} // namespace dova
