#include "paq/paq_segment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dova {
namespace {

TEST(PaqSegment, ValidityRuleAtItsBounds)
{
    struct Case {
        std::uint8_t kind;
        std::uint32_t width;
        std::uint64_t length;
        bool valid;
    };
    const Case cases[] = {
        {0, 0, 1, true},
        {0, 0, 0, false},           // no data
        {0, 5, 10, false},          // plain with a width
        {1, 0, 7, true},
        {1, 1, 7, false},           // text with a width
        {2, 1, 1, true},            // one palette pixel
        {2, 0, 10, false},          // image without a width
        {3, 262144, 262144, true},  // widest row
        {3, 262145, 262145, false}, // one byte wider
        {3, 10, 9, false},          // less than one row
        {4, 3, 3, true},
        {4, 4, 8, false},           // not whole pixels
        {4, 2, 2, false},           // less than a pixel
        {4, 262143, 262143, true},  // widest whole-pixel row of kind 4
        {4, 262146, 262146, false},
        {5, 4, 4, true},
        {5, 6, 12, false},
        {5, 262144, 262144, true},
        {6, 0, 1, false},           // unknown kind
        {255, 0, 1, false},
        {0, 0, UINT64_MAX, true},   // length has no upper bound here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidPaqSegment(PaqSegment{c.kind, c.width, c.length}), c.valid)
            << int(c.kind) << " " << c.width << " " << c.length;
    }
}

TEST(PaqSegment, RequestRecordIsThirteenLittleEndianBytes)
{
    std::vector<std::uint8_t> out{0xEE};
    appendPaqSegmentRecord(out, PaqSegment{4, 0x00030201, 0x0B0A090807060504ull});
    const std::vector<std::uint8_t> expected{0xEE, 4, 1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.size() - 1, kPaqSegmentRecordSize);
}

} // namespace
} // namespace dova
