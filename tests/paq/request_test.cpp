#include "paq/paq_request.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

TEST(PaqRequest, SegmentValidity)
{
    struct Case {
        PaqSegment segment;
        bool valid;
    };
    const Case cases[] = {
        {{4, 3, 3}, true},          {{4, 4, 8}, false},   {{4, 262147, 262147}, false}, {{4, 3, 2}, false},
        {{1, 1, 10}, false},        {{6, 0, 10}, false},  {{0, 0, 0}, false},           {{0, 0, 1}, true},
        {{2, 1, 1}, true},          {{3, 262144, 262144}, true}, {{3, 262145, 262145}, false}, {{5, 4, 4}, true},
        {{5, 6, 12}, false},        {{2, 0, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidPaqSegment(c.segment), c.valid) << int(c.segment.kind) << " " << c.segment.width << " " << c.segment.length;
}

TEST(PaqRequest, KindsToBlockTypes)
{
    const int types[] = {0, 20, 5, 6, 7, 8};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(paqBlockType(static_cast<std::uint8_t>(k)), types[k]);
    EXPECT_EQ(paqBlockInfo(PaqSegment{1, 0, 5}), -1);
    EXPECT_EQ(paqBlockInfo(PaqSegment{4, 300, 600}), 300);
}

TEST(PaqRequest, RefusalsCarryAReason)
{
    std::vector<std::uint8_t> data(10, 1);
    std::vector<PaqSegment> one = {{0, 0, 10}};
    struct Case {
        bool encode;
        int level;
        std::vector<PaqSegment> segments;
        std::size_t dataLength;
    };
    const Case cases[] = {
        {true, 0, one, 10},
        {true, 5, one, 10},
        {true, 1, {}, 0},
        {true, 1, {{0, 0, 9}}, 10},
        {true, 1, {{7, 0, 10}}, 10},
        {false, 1, {{0, 0, 9000000}, {0, 0, 9000000}}, 10},
    };
    for (const Case& c : cases) {
        PaqRequestResult r = codeRequest(c.encode, c.level, c.segments, std::span(data.data(), c.dataLength));
        EXPECT_EQ(r.end, PaqRunEnd::Refused);
        EXPECT_FALSE(r.reason.empty());
        EXPECT_TRUE(r.bytes.empty());
    }
}

// The separator: an image after other data has one uncoded 0 byte before it
// in the history, so the same image codes differently than when it is first.
TEST(PaqRequest, SeparatorOnlyBeforeANonFirstImage)
{
    std::vector<std::uint8_t> data(300, 7);
    std::vector<PaqSegment> imageFirst = {{3, 10, 150}, {3, 10, 150}};
    std::vector<PaqSegment> plainFirst = {{0, 0, 150}, {3, 10, 150}};
    for (auto* list : {&imageFirst, &plainFirst}) {
        PaqRequestResult e = codeRequest(true, 1, *list, data);
        ASSERT_EQ(e.end, PaqRunEnd::Done);
        PaqRequestResult d = codeRequest(false, 1, *list, e.bytes);
        EXPECT_EQ(d.bytes, data);
    }
}

}  // namespace
}  // namespace dova
