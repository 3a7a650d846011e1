#pragma once

#include <array>
#include <cstdint>

namespace dova {

// The fixed tables of RFC 1951, and symbol lookups over them that inline
// into the token loops.
namespace deflate_tables {

inline constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

namespace detail {

// Code of every length 0..258 (0..2 give 0; 258 gives 28, not 27).
constexpr std::array<std::uint8_t, 259> makeLengthCodes()
{
    std::array<std::uint8_t, 259> t{};
    for (int c = 0; c < 28; ++c)
        for (int l = kLengthBase[c]; l < kLengthBase[c] + (1 << kLengthExtra[c]) && l < 258; ++l)
            t[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(c);
    t[258] = 28;
    return t;
}

// Distances 0..256 directly (0 gives 0); above 256 every code spans whole
// steps of 128, so (d - 1) >> 7 picks it from a second small table.
constexpr std::array<std::uint8_t, 512> makeDistanceCodes()
{
    std::array<std::uint8_t, 512> t{};
    for (int c = 0; c < 30; ++c)
        for (int d = kDistBase[c]; d < kDistBase[c] + (1 << kDistExtra[c]) && d <= 32768; ++d) {
            if (d <= 256)
                t[static_cast<std::size_t>(d)] = static_cast<std::uint8_t>(c);
            else
                t[static_cast<std::size_t>(256 + ((d - 1) >> 7))] = static_cast<std::uint8_t>(c);
        }
    return t;
}

inline constexpr std::array<std::uint8_t, 259> kLengthCodes = makeLengthCodes();
inline constexpr std::array<std::uint8_t, 512> kDistanceCodes = makeDistanceCodes();

} // namespace detail

// Length code index 0..28 (symbol - 257) of a match length 3..258; 258 gives 28.
inline int lengthCode(int length)
{
    return detail::kLengthCodes[static_cast<std::size_t>(length)];
}
// Index of a distance 1..32768 in the distance-code table: distances up to
// 256 have one each, larger ones one per aligned group of 128, which never
// spans two codes. Picked with a mask rather than a branch: near and far
// distances mix without pattern, which a branch would mispredict.
inline constexpr std::uint32_t kDistanceSlots = 512;
inline std::uint32_t distanceSlot(std::uint32_t d)
{
    const std::uint32_t far = 0u - ((256u - d) >> 31); // all ones above 256
    return d ^ (far & (d ^ (256u + ((d - 1) >> 7))));
}
// Distance code 0..29 of a slot, and of a distance 1..32768.
inline int distanceCodeOfSlot(std::uint32_t slot)
{
    return detail::kDistanceCodes[slot];
}
inline int distanceCode(int distance)
{
    return distanceCodeOfSlot(distanceSlot(static_cast<std::uint32_t>(distance)));
}

} // namespace deflate_tables

} // namespace dova
