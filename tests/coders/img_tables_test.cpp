#include "coders/img_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dova {
namespace {

// The tables are constants in the source; recomputing them in long double
// checks their values and that none lies so near a floor boundary that a
// maths library's last bit could have decided it.
TEST(ImageTables, SquashMatchesLongDoubleAwayFromBoundaries)
{
    for (int x = -2048; x <= 2047; ++x) {
        const long double value = 4096.0L / (1.0L + std::exp(-static_cast<long double>(x) / 256.0L));
        EXPECT_EQ(kImageSquashTable[x + 2048], static_cast<int>(std::floor(value))) << x;
        if (x != 0) { // e^0 is exact: 2048 is the one value on a boundary
            EXPECT_GT(std::fabs(value - std::nearbyint(value)), 1e-9L) << x;
        }
    }
    EXPECT_EQ(imageSquash(-5000), kImageSquashTable[1]);
    EXPECT_EQ(imageSquash(5000), 4094);
    EXPECT_EQ(imageSquash(-2047), 1);
    EXPECT_EQ(imageSquash(0), 2048);
    int lowest = 4096;
    int highest = 0;
    for (int v : kImageSquashTable) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 4094);
}

TEST(ImageTables, StretchInvertsSquash)
{
    int expected[4096];
    int lo = 0;
    for (int x = -2047; x <= 2047; ++x) {
        const int top = static_cast<int>(std::floor(4096.0L / (1.0L + std::exp(-static_cast<long double>(x) / 256.0L))));
        for (int p = lo; p <= top; ++p) {
            expected[p] = x;
        }
        lo = top + 1;
    }
    for (int p = lo; p < 4096; ++p) {
        expected[p] = 2047;
    }
    for (int p = 0; p < 4096; ++p) {
        EXPECT_EQ(imageStretch(p), expected[p]) << p;
    }
    struct Case {
        int p;
        int stretch;
    };
    for (const Case c : {Case{0, -2047}, Case{1, -2047}, Case{2, -1951}, Case{2048, 0}, Case{4095, 2047}}) {
        EXPECT_EQ(imageStretch(c.p), c.stretch) << c.p;
    }
}

} // namespace
} // namespace dova
