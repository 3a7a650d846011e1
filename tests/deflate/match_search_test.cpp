/*
 * Moves two hash chains over the same data in lock step, one with the long chains and one without,
 * and demands equal results from a search on either. At each position both searches run over a
 * grid of offsets, lengths to beat, depths and flags. Both chains then advance by the same step,
 * taken from the plainest of those searches, so the walk resembles a greedy parse.
 */
#include <gtest/gtest.h>

#include "deflate/level_table.h"
#include "deflate/match_hash_chain.h"
#include "deflate/match_search.h"
#include "deflate/run_chain.h"
#include "deflate/token_block.h"
#include "testdata/deflate_test_data.h"

namespace dova {

using deflate_test::Bytes;

namespace {

// Pixels from a small palette in rows: many positions share 3 and 4 bytes
// but few share 8, the shape the long chains are for.
Bytes palettePixels(std::size_t size, std::uint32_t seed)
{
    // The first and third colours share three bytes and differ in the fourth, which gives 3-byte
    // matches that fail at 4.
    const std::uint8_t palette[6][4] = {{0, 0, 0, 255},   {255, 255, 255, 255}, {0, 0, 0, 0},
                                        {40, 80, 120, 255}, {40, 80, 121, 255},  {200, 0, 0, 128}};
    Bytes out;
    std::uint32_t x = seed;
    while (out.size() < size) {
        // A fixed generator that wraps at 32 bits keeps the data the same on each run. The colour
        // is taken from the high half because the low bits of such a generator repeat quickly.
        x = x * 1103515245u + 12345u;
        const std::uint8_t* p = palette[(x >> 16) % 6];
        out.insert(out.end(), p, p + 4);
    }
    // Pixels are added whole, so a size of 10 grows to 12 bytes and is cut back here.
    out.resize(size);
    return out;
}

} // namespace

// The search that moves onto the 4- and 8-byte chains must find exactly what
// the walk along the hash chain alone finds, step limits and distance caps
// included, also across slides.
TEST(MatchSearch, LongChainsFindWhatTheHashChainWalkFinds)
{
    struct Case {
        const char* name;
        Bytes data;
        int windowBits;
        int memLevel;
        int level;
    };
    const std::size_t small = deflate_test::quickMode() ? 12000 : 30000;
    std::vector<Case> cases = {
        {"image rows, level 9", deflate_test::imageRows(small, 3), 15, 8, 9},
        {"palette pixels, level 6", palettePixels(small, 4), 15, 8, 6},
        {"mixed, small window, level 4", deflate_test::mixed(small, 5), 10, 3, 4},
        {"runs and noise, level 8", deflate_test::runsAndNoise(small, 6), 15, 9, 8},
    };
    // 90000 bytes is more than twice the 32 KiB window of windowBits 15.
    if (!deflate_test::quickMode())
        cases.push_back({"palette pixels past a slide, level 9", palettePixels(90000, 7), 15, 8, 9});
    for (const Case& c : cases) {
        const auto size = static_cast<std::uint32_t>(c.data.size());
        MatchHashChain plainChain(c.data.data(), size, c.memLevel, true, false);
        MatchHashChain longChain(c.data.data(), size, c.memLevel, true, true);
        // Without this the test could compare the plain walk with itself and pass.
        ASSERT_TRUE(longChain.hasLongChains());
        RunChain runs(c.data.data(), size, false);
        const MatchSearchState plainSearch(plainChain, runs, c.windowBits, levelRow(c.level), c.memLevel);
        const MatchSearchState longSearch(longChain, runs, c.windowBits, levelRow(c.level), c.memLevel);
        std::size_t found = 0;
        // Leaves five bytes to look at even from offset 1. Adding to pos() rather than subtracting
        // from size avoids unsigned wrap on short input.
        while (plainChain.pos() + 5 < size) {
            std::uint32_t step = 1;
            for (int offset : {0, 1}) {
                const std::uint32_t plainHead = plainChain.head(plainChain.hashAt(offset));
                const std::uint32_t longHead = longChain.head(longChain.hashAt(offset));
                ASSERT_EQ(plainHead, longHead);
                for (int beat : {0, 5, 9}) {
                    for (int depth : {0, 8}) {
                        for (bool full : {false, true}) {
                            const std::uint32_t a = plainSearch.findMatch(plainHead, beat, offset, full, !full, depth);
                            const std::uint32_t b = longSearch.findMatch(longHead, beat, offset, full, !full, depth);
                            ASSERT_EQ(a, b) << c.name << " at " << plainChain.pos() << " offset " << offset
                                            << " beat " << beat << " depth " << depth << " full " << full;
                            // Only the search with no offset, beat, depth or full flag sets the
                            // step. A match of length 12 moves both chains 12 positions, and no
                            // match moves them one.
                            if (offset == 0 && beat == 0 && depth == 0 && !full && token::length(a) >= 3) {
                                step = token::length(a);
                                ++found;
                            }
                        }
                    }
                }
            }
            // Both chains must take the same step, or the head comparison fails at the next
            // position.
            plainChain.insert(step);
            longChain.insert(step);
        }
        // Equal results mean little if hardly anything matched, so the data must yield over 100
        // matches.
        EXPECT_GT(found, 100u) << c.name;
    }
}

} // namespace dova
