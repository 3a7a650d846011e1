#include "paq/float_to_int.h"

#include <cmath>

namespace dova {

std::int32_t floatToInt(float value, std::int32_t lo, std::int32_t hi)
{
    if (std::isnan(value)) {
        return 0;
    }
    // Every float and every 32-bit integer is exact in double, so the clamp
    // and the fraction below are exact and the final cast is always in range.
    double v = value;
    if (v <= lo) {
        return lo;
    }
    if (v >= hi) {
        return hi;
    }
    const auto whole = static_cast<std::int64_t>(v);  // toward zero
    const double fraction = v - static_cast<double>(whole);
    std::int64_t rounded = whole;
    if (fraction >= 0.5) {
        ++rounded;
    } else if (fraction <= -0.5) {
        --rounded;
    }
    // lo < v < hi with integer bounds, so rounding stays within lo..hi.
    return static_cast<std::int32_t>(rounded);
}

}  // namespace dova
