/*
 * Holds the coder's constant tables, some included as data and the others computed by constexpr
 * functions with integer arithmetic alone, so each build gets the same values.
 */
#include "paq/core/coder_tables.h"
#include "paq/core/tracked_array.h"

namespace dova {

const std::int16_t kSquashTable[4095] = {
#include "paq/core/squash_table.inc"
};

const std::int16_t kStretchTable[4096] = {
#include "paq/core/stretch_table.inc"
};

#include "paq/core/state_table.inc"

namespace {

constexpr std::array<std::uint8_t, 65536> makeLog2()
{
    std::array<std::uint8_t, 65536> t{};
    // x approximates 16 log2(i) with 24 fraction bits and grows by steps proportional to 1 / (2i -
    // 1); for i = 2 it reaches 272336110, whose top byte is 16. Entries 0 and 1 stay 0.
    std::uint32_t x = 0xD80000;
    for (std::uint32_t i = 2; i < 65536; ++i) {
        x += 774541002u / (2 * i - 1);
        t[i] = static_cast<std::uint8_t>(x >> 24);
    }
    return t;
}


// Per number of known bits k = 1..7: runs of {value, count} in index order.
struct ClassRun {
    std::uint8_t value;
    std::uint8_t count;
};

constexpr std::array<std::uint8_t, 254> makeCharClass()
{
    // The counts of row k add up to 2^k, so its entries start at 2^k - 2 and the seven rows fill
    // 254; k3 starts at 6, and bits 010, at index 8, give class 2.
    constexpr ClassRun k1[] = {{0, 1}, {10, 1}};
    constexpr ClassRun k2[] = {{0, 1}, {1, 1}, {10, 2}};
    constexpr ClassRun k3[] = {{0, 1}, {4, 1}, {2, 1}, {3, 1}, {10, 4}};
    constexpr ClassRun k4[] = {{0, 2}, {5, 1}, {4, 1}, {2, 2}, {3, 2}, {10, 8}};
    constexpr ClassRun k5[] = {{0, 4}, {5, 2}, {9, 1}, {4, 1}, {2, 4}, {3, 4}, {10, 16}};
    constexpr ClassRun k6[] = {{0, 8}, {5, 1}, {8, 2}, {5, 1}, {9, 2}, {6, 1}, {5, 1}, {2, 7}, {8, 1}, {3, 7}, {8, 1}, {10, 32}};
    constexpr ClassRun k7[] = {{0, 16}, {7, 1}, {8, 5}, {5, 2}, {9, 5}, {7, 1}, {8, 1}, {5, 1}, {2, 14}, {8, 2}, {3, 14}, {8, 2}, {10, 64}};
    std::array<std::uint8_t, 254> t{};
    std::size_t at = 0;
    auto put = [&](const auto& runs) {
        for (const ClassRun& r : runs)
            for (int i = 0; i < r.count; ++i) t[at++] = r.value;
    };
    put(k1);
    put(k2);
    put(k3);
    put(k4);
    put(k5);
    put(k6);
    put(k7);
    return t;
}

constexpr std::array<std::uint32_t, 1024> makeReciprocal()
{
    std::array<std::uint32_t, 1024> t{};
    // Adding 2 makes the first rate one half, 2^29, and keeps the divisor above zero.
    for (std::uint32_t n = 0; n < 1024; ++n) t[n] = (std::uint32_t{1} << 30) / (n + 2);
    return t;
}

}  // namespace

const std::array<std::uint8_t, 65536> kLog2Table = makeLog2();
const std::array<std::uint8_t, 254> kCharClassTable = makeCharClass();
const std::array<std::uint32_t, 1024> kReciprocalTable = makeReciprocal();

}  // namespace dova
