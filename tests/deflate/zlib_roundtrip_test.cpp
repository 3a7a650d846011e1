#include <gtest/gtest.h>
#include <zlib.h>

#include "deflate/deflate.h"
#include "test_data.h"

using namespace deflate_test;

namespace {

struct Outcome {
    bool split = false;
    bool joined = false;
    bool identical = false;
    std::size_t recipeSize = 0;
};

Outcome roundTrip(const Bytes& stream, const Bytes& input, std::uint64_t metaBlockSize = kWholeStreamMetaBlock) {
    Outcome o;
    Bytes plain, recipe, rebuilt;
    o.split = splitDeflate(stream, plain, recipe, metaBlockSize);
    if (!o.split) return o;
    EXPECT_EQ(plain, input);
    o.recipeSize = recipe.size();
    o.joined = joinDeflate(rebuilt, recipe, plain);
    o.identical = rebuilt == stream;
    return o;
}

struct Input {
    const char* name;
    Bytes data;
};

const std::vector<Input>& smallInputs() {
    static const std::vector<Input> inputs = {
        {"text", textLike(6000, 1)}, {"image", imageRows(9000, 2)}, {"runs", runsAndNoise(7000, 3)},
        {"random", randomBytes(3000, 4)}, {"mixed", mixed(12000, 5)}, {"tiny", textLike(40, 6)},
    };
    return inputs;
}

}  // namespace

TEST(ZlibRoundTrip, LevelsAndStrategies) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Input& in : smallInputs()) {
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                ZlibSettings s;
                s.level = level;
                s.strategy = strategy;
                Bytes stream = zlibDeflate(in.data, s);
                Outcome o = roundTrip(stream, in.data);
                EXPECT_TRUE(o.split) << in.name << " level " << level << " strategy " << strategy;
                EXPECT_TRUE(o.joined && o.identical) << in.name << " level " << level << " strategy " << strategy;
            }
        }
    }
}

TEST(ZlibRoundTrip, WindowBitsAndMemLevels) {
    for (const Input& in : smallInputs()) {
        for (int windowBits = 9; windowBits <= 15; ++windowBits) {
            ZlibSettings s;
            s.windowBits = windowBits;
            Outcome o = roundTrip(zlibDeflate(in.data, s), in.data);
            EXPECT_TRUE(o.split) << in.name << " windowBits " << windowBits;
            EXPECT_TRUE(o.joined && o.identical) << in.name << " windowBits " << windowBits;
        }
        for (int memLevel = 1; memLevel <= 9; ++memLevel) {
            ZlibSettings s;
            s.memLevel = memLevel;
            Outcome o = roundTrip(zlibDeflate(in.data, s), in.data);
            EXPECT_TRUE(o.split) << in.name << " memLevel " << memLevel;
            EXPECT_TRUE(o.joined && o.identical) << in.name << " memLevel " << memLevel;
        }
    }
}

TEST(ZlibRoundTrip, FlushesAndLevelChange) {
    const Bytes input = mixed(200000, 21);
    struct Case {
        const char* name;
        int flush;
        std::size_t piece;
        int secondLevel;
    };
    const Case cases[] = {
        {"sync flush", Z_SYNC_FLUSH, 7000, -1},  {"full flush", Z_FULL_FLUSH, 30000, -1}, {"partial flush", Z_PARTIAL_FLUSH, 9000, -1},
        {"block flush", Z_BLOCK, 5000, -1},      {"level 6 to 1", Z_NO_FLUSH, 50000, 1}, {"level 6 to 9", Z_NO_FLUSH, 50000, 9},
        {"level 6 to 0", Z_NO_FLUSH, 50000, 0},
    };
    for (const Case& c : cases) {
        ZlibSettings s;
        Bytes stream = zlibDeflateFlushed(input, s, c.piece, c.flush, c.secondLevel);
        Bytes check;
        ASSERT_TRUE(zlibInflate(stream, check)) << c.name;
        ASSERT_EQ(check, input) << c.name;
        Outcome o = roundTrip(stream, input);
        EXPECT_TRUE(o.split) << c.name;
        EXPECT_TRUE(o.joined && o.identical) << c.name;
    }
}

namespace {

// Two large inputs, so that blocks fill and the hash chains slide.
const std::vector<Input>& largeInputs() {
    static const std::vector<Input> inputs = [] {
        std::size_t scale = quickMode() ? 1 : 1;
        std::vector<Input> v;
        v.push_back({"large mixed", mixed(scale * 1536 * 1024, 31)});
        v.push_back({"large text", textLike(quickMode() ? 1100 * 1024 : 3 * 1024 * 1024, 32)});
        return v;
    }();
    return inputs;
}

}  // namespace

TEST(ZlibRoundTrip, LargeInputsAllLevelsSmallRecipes) {
    for (const Input& in : largeInputs()) {
        for (int level = 1; level <= 9; ++level) {
            ZlibSettings s;
            s.level = level;
            Bytes stream = zlibDeflate(in.data, s);
            Outcome o = roundTrip(stream, in.data);
            EXPECT_TRUE(o.split) << in.name << " level " << level;
            EXPECT_TRUE(o.joined && o.identical) << in.name << " level " << level;
            // A predictor that follows zlib needs only a few bytes.
            EXPECT_LE(o.recipeSize * 1000, stream.size()) << in.name << " level " << level << ": " << o.recipeSize << " of " << stream.size();
        }
    }
}

TEST(ZlibRoundTrip, LargeInputsOtherStrategies) {
    const int strategies[] = {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const Input& in = largeInputs()[0];
    for (int strategy : strategies) {
        ZlibSettings s;
        s.strategy = strategy;
        Outcome o = roundTrip(zlibDeflate(in.data, s), in.data);
        EXPECT_TRUE(o.split) << "strategy " << strategy;
        EXPECT_TRUE(o.joined && o.identical) << "strategy " << strategy;
    }
}
