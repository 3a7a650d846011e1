#include "paq/image8_mirror.h"

#include <algorithm>
#include <cstring>

namespace dova {

MirrorTable::MirrorTable(MemoryTracker* tracker)
{
    table_.create(kColumns, tracker);
    windows_.create(kColumns, tracker);
}

void MirrorTable::clear()
{
    std::memset(table_.data(), 0, written_ * sizeof(std::int16_t));
    written_ = 0;
}

void MirrorTable::scan(const std::uint8_t* R, std::uint32_t e)
{
    if (e <= 8 || e > kColumns) return;
    // Looking, for each i, at every j from the right costs about e * e / 2
    // compares on a row without mirrors; a sorted list of the windows finds
    // the same rightmost j by binary search. Key: bytes R[j..j+3], then j.
    const std::uint32_t count = e - 3;
    auto window = [R](std::uint32_t j) {
        return std::uint32_t{R[j]} << 24 | std::uint32_t{R[j + 1]} << 16 | std::uint32_t{R[j + 2]} << 8 | R[j + 3];
    };
    std::uint64_t* sorted = windows_.data();
    for (std::uint32_t j = 0; j < count; ++j) sorted[j] = std::uint64_t{window(j)} << 16 | j;
    std::sort(sorted, sorted + count);

    std::int32_t i = 0, h = static_cast<std::int32_t>(e) - 4;
    const std::int32_t end = static_cast<std::int32_t>(e);
    while (i <= h && i + 4 < end) {
        // R[j+3], R[j+2], R[j+1], R[j] equal R[i..i+3]: window j is window i reversed.
        const std::uint64_t reversed = std::uint32_t{R[i + 3]} << 24 | std::uint32_t{R[i + 2]} << 16 |
                                       std::uint32_t{R[i + 1]} << 8 | R[i];
        const std::uint64_t* at = std::upper_bound(sorted, sorted + count, reversed << 16 | static_cast<std::uint32_t>(h));
        if (at != sorted) {
            const std::uint64_t found = at[-1];
            const auto j = static_cast<std::int32_t>(found & 0xFFFF);
            if ((found >> 16) == reversed && j >= i + 4) {
                std::int32_t done = 0;
                for (std::int32_t k = 0; k <= (j - i + 2) / 2; ++k) {
                    const std::int32_t left = i + k, right = j + 3 - k;
                    if (k > 3 && R[left] != R[right]) break;
                    table_[left] = static_cast<std::int16_t>(right - left - end);
                    table_[right] = static_cast<std::int16_t>(right - left);
                    written_ = std::max(written_, static_cast<std::uint32_t>(right) + 1);
                    ++done;
                }
                i += done;
                h -= done;
            }
        }
        ++i;
    }
}

}  // namespace dova
