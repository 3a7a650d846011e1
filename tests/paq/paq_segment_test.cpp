/*
 * Checks the exact bytes that one segment record adds to a buffer.
 */
#include "paq/paq_segment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dova {
namespace {

TEST(PaqSegment, RequestRecordIsThirteenLittleEndianBytes)
{
    // 0xEE stands for earlier output: it must survive in front of the record, hence the size() - 1
    // below.
    std::vector<std::uint8_t> out{0xEE};
    appendPaqSegmentRecord(out, PaqSegment{4, 0x00030201, 0x0B0A090807060504ull});
    const std::vector<std::uint8_t> expected{0xEE, 4, 1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.size() - 1, kPaqSegmentRecordSize);
}

} // namespace
} // namespace dova
