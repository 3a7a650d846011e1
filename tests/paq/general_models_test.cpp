#include "paq/bit_field_indirect_model.h"
#include "paq/bit_mask_model.h"
#include "paq/byte_history_model.h"
#include "paq/char_class_model.h"
#include "paq/skip_context_model.h"
#include "tests/paq/model_bench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace dova {
namespace {

// A spare last byte lets a model read every byte of interest.
constexpr char kSpare = '~';

// Inputs and selections of one bit for a model in a block type.
template <class Model>
void expectShare(std::uint64_t size, int blockType, std::size_t inputs, std::size_t selections)
{
    ModelBench b(1024, 2048, 4);
    b.state.blockType = blockType;
    Model model(b.state, size);
    for (int i = 0; i < 24; ++i) {
        model.mix(*b.mixer);
        ASSERT_EQ(b.recorder.inputs.size(), inputs) << blockType;
        ASSERT_EQ(b.recorder.selections.size(), selections) << blockType;
        b.finish(i % 3 == 0);
    }
}

TEST(PaqGeneralModels, InputsAndSelectionsByBlockType)
{
    for (int type : {0, 20, 21, 26}) {
        const bool text = type != 0;
        SCOPED_TRACE(type);
        expectShare<BitMaskModel>(1 << 16, type, text ? 24 : 40, 0);
        expectShare<SkipContextModel>(1 << 16, type, text ? 21 : 217, text ? 0 : 1);
        expectShare<ByteHistoryModel>(1 << 16, type, text ? 105 : 135, 0);
        expectShare<CharClassModel>(1 << 16, type, 49, 0);
        expectShare<BitFieldIndirectModel>(1 << 16, type, text ? 104 : 348, 0);
    }
}

TEST(PaqBitMaskModel, LetterCaseOfOlderBytesDoesNotChangeContextTwo)
{
    const auto c4 = [](const char* s) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
    };
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    const Row rows[] = {
        {"Word", "word", true},  {"WORd", "word", true},
        {"worD", "word", false}, // the newest byte keeps its top three bits, case bit included
        {"wore", "word", true},  // ... and nothing below them
        {"ward", "word", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BitMaskModel::contextHash(2, c4(row.a)) == BitMaskModel::contextHash(2, c4(row.b)), row.same)
            << row.a << " " << row.b;
}

TEST(PaqSkipContextModel, EqualityHistoryAndItsSelection)
{
    // A run of zeros: every byte equals the one four before it and is 0.
    ModelBench zeros(512, 2048, 4);
    SkipContextModel z(zeros.state, 1 << 16);
    zeros.feed(z, std::string(20, '\0'));
    EXPECT_EQ(z.equalityHistory() & 0xFFFF, 0xFFFFu);

    // Text blocks leave the history alone and select nothing.
    ModelBench text(512, 2048, 4);
    text.state.blockType = 20;
    SkipContextModel t(text.state, 1 << 16);
    text.feed(t, std::string(20, '\0'));
    EXPECT_EQ(t.equalityHistory(), 0u);

    // Period 4 without zeros: the high bit of each pair once the period repeats.
    ModelBench period(512, 2048, 4);
    SkipContextModel p(period.state, 1 << 16);
    period.feed(p, std::string("abcdabcdabcdabcd") + kSpare);
    EXPECT_EQ(p.equalityHistory() & 0xFFFF, 0xAAAAu);
    // The selection is the block position's low two bits over the history's low byte.
    p.mix(*period.mixer);
    ASSERT_EQ(period.recorder.selections.size(), 1u);
    const int expected = static_cast<int>((static_cast<std::uint32_t>(period.state.blockPosition) & 3) << 8 |
                                          (p.equalityHistory() & 0xFF));
    EXPECT_EQ(period.recorder.selections[0], std::make_pair(expected, 1024));
}

std::uint16_t checkAt(const std::uint8_t* bucket, int slot)
{
    std::uint16_t c;
    std::memcpy(&c, bucket + slot * FollowerBucket::kSlotBytes, 2);
    return c;
}

TEST(PaqByteHistoryModel, FollowerBucketKeepsMostRecentlyUsedFirst)
{
    std::uint8_t bytes[FollowerBucket::kBytes] = {};
    FollowerBucket bucket(bytes);
    // Seven checks fill the bucket, newest first; each keeps its history.
    for (std::uint16_t c = 1; c <= 7; ++c)
        FollowerBucket::setHistory(bucket.find(c), 100u + c);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(checkAt(bytes, i), 7 - i);
    // Finding check 3 moves it to the front with its history.
    EXPECT_EQ(FollowerBucket::history(bucket.find(3)), 103u);
    const std::uint16_t order[] = {3, 7, 6, 5, 4, 2, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(checkAt(bytes, i), order[i]) << i;
    // An eighth check drops the least recently used (1) and starts at 0.
    EXPECT_EQ(FollowerBucket::history(bucket.find(8)), 0u);
    const std::uint16_t after[] = {8, 3, 7, 6, 5, 4, 2};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(checkAt(bytes, i), after[i]) << i;
    EXPECT_EQ(FollowerBucket::history(bucket.find(2)), 102u);
    EXPECT_EQ(FollowerBucket::history(bucket.find(1)), 0u);
}

TEST(PaqByteHistoryModel, WhereTheFollowerTableKeepsAHash)
{
    struct Row {
        std::uint64_t hash;
        std::uint32_t bucket;
        std::uint16_t check;
    };
    const Row rows[] = {
        {std::uint64_t{0x2A5A5} << 46, 0x2A5A5, 1}, // check 0 is taken as 1
        {std::uint64_t{0x2A5A5} << 46 | std::uint64_t{1} << 30, 0x2A5A5, 1},
        {0xFFFFFFFFFFFFFFFFull, 0x3FFFF, 0xFFFF},
        {std::uint64_t{0xBEEF} << 30 | 0x3FFFFFFF, 0, 0xBEEF}, // the low 30 bits are not used
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ByteHistoryModel::followerBucket(row.hash), row.bucket) << std::hex << row.hash;
        EXPECT_EQ(ByteHistoryModel::followerCheck(row.hash), row.check) << std::hex << row.hash;
    }
}

TEST(PaqByteHistoryModel, LowerCaseTouchesOnlyAsciiLetters)
{
    const std::uint32_t rows[][2] = {{'A', 'a'}, {'Z', 'z'},   {'a', 'a'},   {'@', '@'},
                                     {'[', '['}, {0xC0, 0xC0}, {0xDE, 0xDE}, {0, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(ByteHistoryModel::lowerCase(row[0]), row[1]) << row[0];
}

TEST(PaqCharClassModel, RunsOfOneClassCountOnce)
{
    struct Row {
        const char* bytes;
        std::uint32_t h0;
        int offset;
    };
    const Row rows[] = {
        {"aaaa", 0x00000061, 7}, // after the stream's first class (0x00 for c4 = 0)
        {"....", 0x2E2E2E2E, 0},
        {"ab12CD", 0x00613041, 7},
        {"a1.\xC3\xA9", 0x302E8080, 0},
    };
    for (const Row& row : rows) {
        ModelBench b(64);
        CharClassModel model(b.state, 1 << 16);
        b.feed(model, std::string(row.bytes) + kSpare);
        EXPECT_EQ(model.classes().h0, row.h0) << row.bytes;
        EXPECT_EQ(model.offset(), row.offset) << row.bytes;
    }
}

TEST(PaqBitFieldIndirectModel, ContextsByBlockKind)
{
    for (const auto& [type, contexts] : {std::pair{0, 87}, std::pair{20, 26}, std::pair{26, 26}}) {
        ModelBench b(512);
        b.state.blockType = type;
        BitFieldIndirectModel model(b.state, 1 << 16);
        b.feed(model, "bit fields");
        EXPECT_EQ(model.contextCount(), contexts) << type;
    }
}

} // namespace
} // namespace dova
