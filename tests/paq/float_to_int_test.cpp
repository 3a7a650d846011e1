/*
 * Checks floatToInt against a table in which each row holds a float, its bounds and the integer
 * wanted. One loop runs the rows in order, and they share no state, so a new case needs only a new
 * row. Ties, overshoot, infinities and NaN are covered.
 */
#include "paq/float_to_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dova {
namespace {

constexpr std::int32_t kMin16 = -32768;
constexpr std::int32_t kMax16 = 32767;

TEST(FloatToInt, RoundsHalfAwayFromZeroAndClamps)
{
    const float inf = std::numeric_limits<float>::infinity();
    // NaN has no nearest bound, so its rows expect 0, which lies inside both ranges they use.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        std::int32_t lo;
        // Inclusive, like lo: 254.5f with hi 255 gives 255.
        std::int32_t hi;
        std::int32_t expected;
    };
    // Row -32768.6f rounds to -32769, then clamps to -32768. The last row, 2^31 - 128, is the
    // largest float below 2^31 and must return unclamped.
    const Case cases[] = {
        {0.5f, kMin16, kMax16, 1},
        {-0.5f, kMin16, kMax16, -1},
        {2.5f, kMin16, kMax16, 3},
        {-2.5f, kMin16, kMax16, -3},
        {1.4999999f, kMin16, kMax16, 1},
        // The float just below one half: adding 0.5 in float would give 1.
        {0.49999997f, kMin16, kMax16, 0},
        {-0.49999997f, kMin16, kMax16, 0},
        {0.0f, kMin16, kMax16, 0},
        {-0.0f, kMin16, kMax16, 0},
        {32766.5f, kMin16, kMax16, 32767},
        {32767.4f, kMin16, kMax16, 32767},
        {32768.0f, kMin16, kMax16, 32767},
        {-32768.6f, kMin16, kMax16, -32768},
        {1e30f, kMin16, kMax16, 32767},
        {-1e30f, kMin16, kMax16, -32768},
        {inf, kMin16, kMax16, 32767},
        {-inf, kMin16, kMax16, -32768},
        {nan, kMin16, kMax16, 0},
        {-nan, kMin16, kMax16, 0},
        // The 8-bit image range.
        {254.5f, 0, 255, 255},
        {255.49f, 0, 255, 255},
        {300.0f, 0, 255, 255},
        {-0.7f, 0, 255, 0},
        {-inf, 0, 255, 0},
        {nan, 0, 255, 0},
        {127.5f, 0, 255, 128},
        // The full 32-bit range, whose bounds are not floats.
        {1e30f, INT32_MIN, INT32_MAX, INT32_MAX},
        {-1e30f, INT32_MIN, INT32_MAX, INT32_MIN},
        {2147483520.0f, INT32_MIN, INT32_MAX, 2147483520},
    };
    for (const Case& c : cases) {
        // EXPECT lets later rows run after a mismatch.
        EXPECT_EQ(floatToInt(c.value, c.lo, c.hi), c.expected)
            << "value " << c.value << " range " << c.lo << ".." << c.hi;
    }
}

}  // namespace
}  // namespace dova
