#pragma once

#include "util/bytes.h"

#include <cstddef>
#include <cstdint>

namespace dova {

namespace coderstest {

// Bytes from a fixed generator; identical on every platform.
Bytes randomBytes(std::size_t size, std::uint32_t seed);
// Word salad from a fixed generator: compressible like game text.
Bytes textBytes(std::size_t size, std::uint32_t seed);
// A raw LZMA2 stream by hand: uncompressed chunks of at most 64 KiB (the
// first resets the dictionary), then the end marker; no property byte.
Bytes storedLzma2Stream(const Bytes& data);
// The LZMA2 property byte of the smallest dictionary of at least this size.
std::uint8_t lzma2PropertyFor(std::uint64_t dictionary);
// The dictionary size a property byte 0..39 stands for.
std::uint64_t lzma2DictionaryOf(std::uint8_t property);

} // namespace coderstest

} // namespace dova
