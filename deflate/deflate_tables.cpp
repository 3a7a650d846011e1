/*
 * Maps a match length or a distance to its deflate code index by array lookup. The first call to
 * lookup() fills both arrays from the base and extra-bit tables, and later calls reuse them.
 * Nothing checks the range, so callers must keep lengths within 0..258 and distances within
 * 0..32768.
 */
#include "deflate/deflate_tables.h"

namespace deflate_tables {

const std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                     193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace {

struct Lookup {
    std::uint8_t length[259];
    std::uint8_t dist[32769];
    Lookup() {
        for (int c = 0; c < 29; ++c) {
            // Code 27 would run from 227 to 258, so it is cut at 257 because 258 has a code of its
            // own. Code 8 is a plain case: 11 + 2 - 1 = 12.
            int hi = c == 27 ? 257 : (c == 28 ? 258 : kLengthBase[c] + (1 << kLengthExtra[c]) - 1);
            for (int l = kLengthBase[c]; l <= hi && l <= 258; ++l) length[l] = static_cast<std::uint8_t>(c);
        }
        length[0] = length[1] = length[2] = 0;
        for (int c = 0; c < 30; ++c)
            for (int d = kDistBase[c]; d < kDistBase[c] + (1 << kDistExtra[c]) && d <= 32768; ++d)
                dist[d] = static_cast<std::uint8_t>(c);
        dist[0] = 0;
    }
};

const Lookup& lookup() {
    static const Lookup table;
    return table;
}

}  // namespace

int lengthCode(int length) { return lookup().length[length]; }
int distanceCode(int distance) { return lookup().dist[distance]; }

}  // namespace deflate_tables
