#include "paq/byte_encoder.h"
#include "paq/paq_request.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// Codes a list with its own coder, a separator written before the segments
// whose index is in withSeparator.
std::vector<std::uint8_t> codeByHand(const std::vector<PaqSegment>& list, const std::vector<std::uint8_t>& data,
                                     const std::vector<std::size_t>& withSeparator)
{
    CoderState state;
    state.simdLevel = 1;
    state.init(1, 0);
    Predictor predictor(state);
    VectorFile file;
    ByteEncoder encoder(state, predictor, ByteEncoder::Mode::Compress, file);
    std::size_t at = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (std::find(withSeparator.begin(), withSeparator.end(), k) != withSeparator.end()) {
            state.history.bytes[state.history.pos & state.history.mask] = 0;
            ++state.history.pos;
        }
        encoder.setBlockType(paqBlockType(list[k].kind), paqBlockInfo(list[k]));
        for (std::uint64_t i = 0; i < list[k].length; ++i) encoder.compressByte(data[at++]);
    }
    encoder.flush();
    return file.bytes();
}

// One uncoded 0 byte stands in the history before every image segment that
// does not start the request, and nowhere else: the driver codes exactly as
// that hand-made sequence does. (The byte only moves history positions, so
// it rarely changes coded bytes; the plain segment holds "tail, 0, body" and
// ends with "tail", before the image segment "body".)
TEST(PaqRequest, SeparatorOnlyBeforeANonFirstImage)
{
    std::vector<std::uint8_t> tail = makePaqContent(PaqContent::Random, 32, 0, 1);
    std::vector<std::uint8_t> body = makePaqContent(PaqContent::Random, 300, 0, 2);
    std::vector<std::uint8_t> filler = makePaqContent(PaqContent::Random, 200, 0, 3);
    std::vector<std::uint8_t> data = tail;
    data.push_back(0);
    data.insert(data.end(), body.begin(), body.end());
    data.insert(data.end(), filler.begin(), filler.end());
    data.insert(data.end(), tail.begin(), tail.end());
    const std::uint64_t plainLength = data.size();
    data.insert(data.end(), body.begin(), body.end());
    std::vector<PaqSegment> list = {{0, 0, plainLength}, {3, 10, body.size()}};
    PaqRequestResult r = codeRequest(true, 1, list, data);
    ASSERT_EQ(r.end, PaqRunEnd::Done);
    EXPECT_EQ(r.bytes, codeByHand(list, data, {1}));
    EXPECT_EQ(codeRequest(false, 1, list, r.bytes).bytes, data);
    // An image that starts the request gets none.
    std::vector<PaqSegment> imageFirst = {{3, 10, plainLength}, {3, 10, body.size()}};
    EXPECT_EQ(codeRequest(true, 1, imageFirst, data).bytes, codeByHand(imageFirst, data, {1}));
}

}  // namespace
}  // namespace dova
