#pragma once

#include <cstdint>

// The fixed tables of RFC 1951.
namespace deflate_tables {

extern const std::uint16_t kLengthBase[29];
extern const std::uint8_t kLengthExtra[29];
extern const std::uint16_t kDistBase[30];
extern const std::uint8_t kDistExtra[30];
extern const std::uint8_t kCodeLengthOrder[19];

// Length code index 0..28 (symbol - 257) of a match length 3..258; 258 gives 28.
int lengthCode(int length);
// Distance code 0..29 of a distance 1..32768.
int distanceCode(int distance);

}  // namespace deflate_tables
