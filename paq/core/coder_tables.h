#pragma once

#include "paq/core/tracked_array.h"

#include <array>
#include <cstdint>

namespace dova {

// Fixed tables of the context-mixing coder. Squash and stretch were computed
// once in single precision and are kept as constant data, so no maths library
// runs when the coder does (a test recomputes them).
extern const std::int16_t kSquashTable[4095];  // arguments -2047..2047
extern const std::int16_t kStretchTable[4096]; // probabilities 0..4095

// 12-bit probability 1..4095 of a logit in 1/256 units.
inline int squash(int x)
{
    if (x < -2047) return 1;
    if (x > 2047) return 4095;
    return kSquashTable[x + 2047];
}

// Logit -2047..2047 of a 12-bit probability 0..4095.
inline int stretch(int p) { return kStretchTable[p]; }

// About 16 log2(i) for 16-bit arguments.
extern const std::array<std::uint8_t, 65536> kLog2Table;
struct Log2Table {
    static std::uint8_t lookup(std::uint16_t v) { return kLog2Table[v]; }
    static int log2Of(std::uint32_t v)
    {
        if (v > 0xFFFFFF) return kLog2Table[v >> 16] + 256;
        if (v >= 0x10000) return kLog2Table[v >> 8] + 128;
        return kLog2Table[v];
    }
};

// The bit-history states: next state by bit, counts, replacement priority and
// the coarse group used by RunHistoryContextMap.
extern const std::uint8_t kStateRows[256][4];
extern const std::uint8_t kStatePriority[256];
extern const std::uint8_t kStateGroup[256];
struct StateTable {
    static std::uint8_t next(int state, int column) { return kStateRows[state][column]; }
    static int nZeros(int state) { return kStateRows[state][2]; }
    static int nOnes(int state) { return kStateRows[state][3]; }
    static std::uint8_t priority(int state) { return kStatePriority[state]; }
    static std::uint8_t group(int state) { return kStateGroup[state]; }
    // Moves the state by the bit; long-run successors are taken only on a
    // 0 random bit, so long runs count at half speed.
    static std::uint8_t nextRandomized(int state, int bit, RandomGenerator& random)
    {
        int n = kStateRows[state][bit];
        if (n > 204 && n >= state + 4 && random.next(1) != 0) return static_cast<std::uint8_t>(state);
        return static_cast<std::uint8_t>(n);
    }
    static void update(std::uint8_t& state, int bit, RandomGenerator& random) { state = nextRandomized(state, bit, random); }
};

// Class 0..10 of a partial byte; index (known bits) + 2^k - 2 for k bits known.
extern const std::array<std::uint8_t, 254> kCharClassTable;

// floor(2^30 / (n + 2)): the count-based learning rate of ProbabilityMap.
extern const std::array<std::uint32_t, 1024> kReciprocalTable;

// The coder's combining hash of up to eight values.
inline constexpr std::uint64_t kHashMultipliers[8] = {
    0x9E3779B97F4A7C15ull, 0x993DDEFFB1462949ull, 0xE9C91DC159AB0D2Dull, 0x83D6A14F1B0CED75ull,
    0xA14F1B0CED5A841Dull, 0xC0E51314A614F4E1ull, 0xDA9CC2600AE45A25ull, 0x826797AA04A65735ull,
};

template <typename... T>
constexpr std::uint64_t hashValues(T... values)
{
    static_assert(sizeof...(T) >= 1 && sizeof...(T) <= 8);
    std::uint64_t h = 0;
    int i = 0;
    ((h += (static_cast<std::uint64_t>(values) + 1) * kHashMultipliers[i++]), ...);
    return h;
}

inline bool isTextBlock(int blockType) { return blockType == 20 || blockType == 21 || blockType == 26; }

}  // namespace dova
