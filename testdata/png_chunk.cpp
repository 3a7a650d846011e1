/*
 * Builds the chunk straight in the output buffer, so the checksum runs over bytes already written.
 */
#include "testdata/png_chunk.h"

#include <zlib.h>

namespace dova {

namespace testsupport {

namespace {

void putBe32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

} // namespace

void appendPngChunk(Bytes& out, const char* type, const Bytes& data)
{
    putBe32(out, static_cast<std::uint32_t>(data.size()));
    // Marked after the length, because a PNG CRC covers the type and data only.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBe32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

} // namespace testsupport

} // namespace dova
