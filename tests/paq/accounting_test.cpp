#include "paq/core/mixer.h"
#include "paq/paq_request.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <numeric>
#include <string>

namespace dova {
namespace {

// What each model gives the mixer on one bit.
struct ModelShare {
    int inputs = 0;
    std::vector<int> ranges;
    bool operator==(const ModelShare&) const = default;
};

class Accounting : public MixerProbe {
public:
    void onModel(const char* name) override
    {
        if (!name) {
            finishBit();
            return;
        }
        current_ = name;
    }
    void onInput(int) override { bit_[current_].inputs++; }
    void onSelection(int context, int range) override
    {
        EXPECT_GE(context, 0);
        EXPECT_LT(context, range);
        bit_[current_].ranges.push_back(range);
    }
    // Every bit must show the same shares; returns them. The x86 model's
    // inputs come and go with its code detector: they are kept apart (see
    // x86Inputs) and count as 0 here.
    const std::map<std::string, ModelShare>& shares() const { return first_; }
    const std::set<int>& x86Inputs() const { return x86Inputs_; }
    int bits() const { return bits_; }
    bool steady() const { return steady_; }

private:
    void finishBit()
    {
        if (auto x86 = bit_.find("x86"); x86 != bit_.end()) {
            x86Inputs_.insert(x86->second.inputs);
            x86->second.inputs = 0;
        }
        if (bits_++ == 0)
            first_ = bit_;
        else if (!(bit_ == first_))
            steady_ = false;
        bit_.clear();
    }
    std::string current_;
    std::map<std::string, ModelShare> bit_, first_;
    std::set<int> x86Inputs_;
    int bits_ = 0;
    bool steady_ = true;
};

// Codes one segment of the content at level 1 with the accounting probe.
void account(Accounting& accounting, PaqSegment segment, PaqContent content)
{
    PaqCase c = makePaqCase("accounting", 1, {{segment, content}});
    PaqRequestOptions options;
    options.probe = &accounting;
    PaqRequestResult r = codeRequest(true, 1, c.segments, c.data, options);
    ASSERT_EQ(r.end, PaqRunEnd::Done) << r.reason;
    EXPECT_EQ(accounting.bits(), static_cast<int>(segment.length * 8));
    EXPECT_TRUE(accounting.steady()) << int(segment.kind);
}

TEST(PaqAccounting, OrderNAndLongMatchInEveryVariant)
{
    const std::vector<int> orderNGeneric = {64, 1024, 256, 512, 256, 256, 1536};
    const std::vector<int> orderNImage = {64};
    const std::vector<int> longMatch = {20};
    struct Row {
        PaqSegment segment;
        std::vector<int> orderNRanges;
        int constant;
    };
    const Row rows[] = {
        {{0, 0, 700}, orderNGeneric, 1}, {{1, 0, 700}, orderNGeneric, 1}, {{2, 10, 700}, orderNImage, 1},
        {{3, 10, 700}, orderNImage, 1},  {{4, 30, 690}, orderNImage, 0},  {{5, 40, 680}, orderNImage, 0},
    };
    for (const Row& row : rows) {
        Accounting accounting;
        account(accounting, row.segment, PaqContent::Text);
        const auto& shares = accounting.shares();
        ASSERT_TRUE(shares.count("orderN"));
        EXPECT_EQ(shares.at("orderN").inputs, 71);
        EXPECT_EQ(shares.at("orderN").ranges, row.orderNRanges) << int(row.segment.kind);
        ASSERT_TRUE(shares.count("longMatch"));
        EXPECT_EQ(shares.at("longMatch").inputs, 24);
        EXPECT_EQ(shares.at("longMatch").ranges, longMatch);
        EXPECT_EQ(shares.count("constant"), static_cast<std::size_t>(row.constant));
        if (row.constant) EXPECT_EQ(shares.at("constant").inputs, 1);
    }
}

TEST(PaqAccounting, TextModelsInTheGenericAndTextVariants)
{
    const std::vector<int> stemmedRanges = {128, 2048, 2048, 4096, 4096, 2048, 2048, 4096, 8192, 2048};
    // The word model sets 53 contexts (371 inputs) outside text blocks and
    // all 67 (459 inputs) in them.
    struct Row {
        PaqSegment segment;
        int wordInputs;
    };
    for (const Row& row : {Row{{0, 0, 600}, 371}, Row{{1, 0, 600}, 459}}) {
        Accounting accounting;
        account(accounting, row.segment, PaqContent::English);
        const auto& shares = accounting.shares();
        const std::map<std::string, ModelShare> expected = {
            {"stemmedText", {196, stemmedRanges}}, {"word", {row.wordInputs, {128}}}, {"nesting", {60, {}}}, {"xml", {20, {}}}};
        for (const auto& [name, share] : expected) {
            ASSERT_TRUE(shares.count(name)) << name;
            EXPECT_EQ(shares.at(name), share) << name << " in kind " << int(row.segment.kind);
        }
    }
}

TEST(PaqAccounting, GeneralModelsInTheGenericAndTextVariants)
{
    const std::vector<int> gapped = {256, 8192};
    struct Row {
        PaqSegment segment;
        std::map<std::string, ModelShare> expected;
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {{0, 0, 600},
         {{"gappedMatch", {15, gapped}},
          {"bitMask", {40, {}}},
          {"skipContext", {217, {1024}}},
          {"bitField", {348, {}}},
          {"charClass", {49, {}}},
          {"byteHistory", {135, {}}},
          {"lpc", {14, {}}}},
         {}},
        // Text blocks: fewer contexts, no skip selection, no linear prediction.
        {{1, 0, 600},
         {{"gappedMatch", {15, gapped}},
          {"bitMask", {24, {}}},
          {"skipContext", {21, {}}},
          {"bitField", {104, {}}},
          {"charClass", {49, {}}},
          {"byteHistory", {105, {}}}},
         {"lpc"}},
    };
    for (const Row& row : rows) {
        Accounting accounting;
        account(accounting, row.segment, PaqContent::English);
        const auto& shares = accounting.shares();
        for (const auto& [name, share] : row.expected) {
            ASSERT_TRUE(shares.count(name)) << name;
            EXPECT_EQ(shares.at(name), share) << name << " in kind " << int(row.segment.kind);
        }
        for (const std::string& name : row.absent) EXPECT_EQ(shares.count(name), 0u) << name;
    }
}

TEST(PaqAccounting, Image24ModelInTheImage24Variant)
{
    // Run map 31 x 5, three residual maps of 122 inputs and two of 6 (two
    // inputs each), the hashed map 40 x 3; 20 selections over 5,737 sets.
    const std::vector<int> ranges = {9, 8, 64, 64, 16, 512, 256, 128, 32, 1024, 32, 256, 128, 128, 1024, 1024, 8, 512, 256, 256};
    for (PaqSegment segment : {PaqSegment{4, 3 * 20, 3 * 20 * 12}, PaqSegment{5, 4 * 15, 4 * 15 * 12}}) {
        Accounting accounting;
        account(accounting, segment, PaqContent::Photo);
        const auto& shares = accounting.shares();
        ASSERT_TRUE(shares.count("image24"));
        EXPECT_EQ(shares.at("image24"), (ModelShare{1031, ranges})) << int(segment.kind);
        // The variant's mixer: 1,126 inputs and 22 selections over 5,821 of
        // its 6,325 sets.
        int inputs = 0, sets = 0;
        std::size_t selections = 0;
        for (const auto& [name, share] : shares) {
            inputs += share.inputs;
            selections += share.ranges.size();
            for (int r : share.ranges) sets += r;
        }
        EXPECT_EQ(inputs, 1126);
        EXPECT_EQ(selections, 22u);
        EXPECT_EQ(sets, 5821);
    }
}

// Record length, DMC, distance scan and x86 by variant: the generic variant
// runs all four, the text variant record length (without the extrapolating
// predictors) and DMC. x86 adds its 142 inputs only while it sees code, but
// always makes its six selections.
TEST(PaqAccounting, RecordDmcDistanceAndX86Models)
{
    const ModelShare recordGeneric{157, {1024, 512, 352}}, recordText{134, {1024, 512, 352}}, dmc{6, {}};
    const ModelShare distance{184, {96, 6, 96, 6}}, x86{0, {1024, 1024, 1024, 8192, 8192, 8192}};
    struct Row {
        PaqSegment segment;
        PaqContent content;
        std::map<std::string, ModelShare> expected;
        std::set<int> x86Inputs;
    };
    const Row rows[] = {
        {{0, 0, 600}, PaqContent::Code, {{"recordLength", recordGeneric}, {"dmc", dmc}, {"distanceScan", distance}, {"x86", x86}}, {0, 142}},
        {{1, 0, 600}, PaqContent::Code, {{"recordLength", recordText}, {"dmc", dmc}}, {}},
    };
    for (const Row& row : rows) {
        Accounting accounting;
        account(accounting, row.segment, row.content);
        const auto& shares = accounting.shares();
        for (const auto& [name, share] : row.expected) {
            ASSERT_TRUE(shares.count(name)) << name;
            EXPECT_EQ(shares.at(name), share) << name << " in kind " << int(row.segment.kind);
        }
        for (const char* absent : {"distanceScan", "x86"})
            if (!row.expected.count(absent)) EXPECT_EQ(shares.count(absent), 0u) << absent;
        EXPECT_EQ(accounting.x86Inputs(), row.x86Inputs) << int(row.segment.kind);
    }
}

TEST(PaqAccounting, Image8ModelOnBothPaths)
{
    // Palette: 50 contexts, 4 table maps, 5 history maps; grey: 22 contexts,
    // 2 count maps, 158 residual slots, 5 history maps. With the constant,
    // order-N and long match: 364 and 686 inputs, 10 selections over all
    // 2,371 weight sets.
    const std::vector<int> ranges = {512, 16, 32, 255, 1024, 64, 128, 256};
    struct Row {
        PaqSegment segment;
        PaqContent content;
        int modelInputs;
        int totalInputs;
    };
    for (const Row& row : {Row{{2, 33, 33 * 12}, PaqContent::Noise, 268, 364}, Row{{3, 33, 33 * 12}, PaqContent::Photo, 590, 686}}) {
        Accounting accounting;
        account(accounting, row.segment, row.content);
        const auto& shares = accounting.shares();
        ASSERT_TRUE(shares.count("image8"));
        EXPECT_EQ(shares.at("image8"), (ModelShare{row.modelInputs, ranges})) << int(row.segment.kind);
        int inputs = 0;
        std::vector<int> all;
        for (const auto& [name, share] : shares) {
            inputs += share.inputs;
            all.insert(all.end(), share.ranges.begin(), share.ranges.end());
        }
        EXPECT_EQ(inputs, row.totalInputs);
        EXPECT_EQ(all.size(), 10u);
        EXPECT_EQ(std::accumulate(all.begin(), all.end(), 0), 2371);
    }
}

}  // namespace
}  // namespace dova
