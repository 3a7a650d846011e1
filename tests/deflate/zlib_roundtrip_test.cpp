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
