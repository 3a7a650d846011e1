/*
 * Checks typed segments and converts them to and from 13-byte records; readPaqSegmentRecord
 * accepts whatever the bytes hold, and isValidPaqSegment is the separate test for the result.
 */
#include "paq/paq_segment.h"

#include "util/byte_order.h"
#include "util/bytes.h"

namespace dova {

bool isValidPaqSegment(const PaqSegment& segment)
{
    if (segment.kind >= 6 || segment.length == 0) {
        return false;
    }
    if (segment.kind <= 1) {
        return segment.width == 0;
    }
    std::uint32_t pixel = segment.kind == 4 ? 3 : segment.kind == 5 ? 4 : 1;
    // A 24-bit image row of 300 bytes passes as 100 pixels, while 301 fails on the remainder.
    return segment.width >= pixel && segment.width <= kPaqMaxImageWidth && segment.width % pixel == 0 &&
           segment.length >= segment.width;
}

void appendPaqSegmentRecord(std::vector<std::uint8_t>& out, const PaqSegment& segment)
{
    appendU8(out, segment.kind);
    appendU32(out, segment.width);
    appendU64(out, segment.length);
}

PaqSegment readPaqSegmentRecord(const std::uint8_t* in)
{
    PaqSegment segment;
    segment.kind = in[0];
    segment.width = loadLittleEndian32(in + 1);
    segment.length = loadLittleEndian64(in + 5);
    return segment;
}

} // namespace dova
