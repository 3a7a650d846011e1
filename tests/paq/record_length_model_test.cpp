/*
 * Feeds synthetic records to the record length model and checks which length it settles on, when a
 * doubled length takes over, what its context hashes hold, and how many inputs and selections it
 * hands the mixer. Every case builds a fresh ModelBench and a model on that bench's state, because
 * what the model has learnt stays with it between feeds. The bench is declared first so that its
 * state outlives the model.
 */
#include "paq/record_length_model.h"
#include "tests/paq/model_bench.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <string>

namespace dova {
namespace {

std::string asText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Records whose bytes are all distinct within a record, so the record
// length is the only distance at which bytes repeat.
std::string distinctRecords(std::uint32_t width, int count)
{
    // Byte i of a record is 0x20 + i, so the values stay distinct up to width 256. The widest call
    // here uses 120, ending at 0x97.
    std::string s;
    for (int r = 0; r < count; ++r)
        for (std::uint32_t i = 0; i < width; ++i) s.push_back(static_cast<char>(0x20 + i));
    return s;
}

TEST(PaqRecordLength, SettlesOnTheRecordWidth)
{
    for (std::uint32_t width : {16u, 24u, 40u, 100u}) {
        ModelBench b(RecordLengthModel::kInputs);
        RecordLengthModel model(b.state, 1 << 17);
        b.feed(model, asText(makeRecords(width, width * 60, 3)));
        EXPECT_EQ(model.recordLength(), width) << width;
    }
}

TEST(PaqRecordLength, TwiceTheLengthReplacesItOnlyUpTo32)
{
    struct Row {
        std::uint32_t first;
        std::uint32_t expected; // after records of twice the first length
    };
    for (Row row : {Row{8, 16}, Row{16, 32}, Row{32, 64}, Row{40, 40}, Row{60, 60}}) {
        ModelBench b(RecordLengthModel::kInputs);
        RecordLengthModel model(b.state, 1 << 17);
        b.feed(model, distinctRecords(row.first, 40));
        ASSERT_EQ(model.recordLength(), row.first);
        // The same model reads on, so the doubled length has to win against the one it already
        // holds: 32 gives way to 64, while 40 stays although the records are now 80 bytes long.
        b.feed(model, distinctRecords(2 * row.first, 60));
        EXPECT_EQ(model.recordLength(), row.expected) << row.first;
        if (row.expected == row.first) {
            // The doubled length stays a candidate whose hits are halved.
            const auto& c = model.candidates();
            const bool doubledIsCandidate = c[0].length == 2 * row.first || c[1].length == 2 * row.first;
            EXPECT_TRUE(doubledIsCandidate) << row.first;
        }
    }
}

TEST(PaqRecordLength, ShortRecordsSetTheTwoRunContextsToZero)
{
    for (std::uint32_t width : {4u, 8u, 9u, 12u}) {
        ModelBench b(RecordLengthModel::kInputs);
        RecordLengthModel model(b.state, 1 << 17);
        // The space is 0x20, the first byte of another record, so the hashes are read one byte
        // into a record, not on its boundary.
        b.feed(model, distinctRecords(width, 80) + " ");
        ASSERT_EQ(model.recordLength(), width);
        const auto& h = model.lastRecordHashes();
        const bool zeros = h[3] == 0 && h[4] == 0;
        EXPECT_EQ(zeros, width < 9) << width;
        for (int k : {0, 1, 2, 5, 15}) EXPECT_NE(h[k], 0u) << width << " context " << k;
    }
}

TEST(PaqRecordLength, InputsAndSelectionsByBlockType)
{
    for (int type : {0, 20}) {
        ModelBench b(RecordLengthModel::kInputs);
        RecordLengthModel model(b.state, 1 << 17);
        b.state.blockType = type;
        for (int i = 0; i < 64; ++i) {
            model.mix(*b.mixer);
            ASSERT_EQ(static_cast<int>(b.recorder.inputs.size()), type == 0 ? RecordLengthModel::kInputs : RecordLengthModel::kTextInputs);
            // A wrong count must stop the test here, since the loop below indexes three
            // selections.
            ASSERT_EQ(b.recorder.selections.size(), 3u);
            const int ranges[3] = {1024, 512, 352};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(b.recorder.selections[k].second, ranges[k]);
                EXPECT_LT(b.recorder.selections[k].first, ranges[k]);
            }
            b.finish(i % 3 == 0);
        }
    }
}

}  // namespace
}  // namespace dova
