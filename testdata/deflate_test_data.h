#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Inputs and zlib streams the deflate tests are built from.
namespace deflate_test {

using Bytes = std::vector<std::uint8_t>;

// Deterministic synthetic inputs: text-like, image-like rows, runs,
// random bytes and mixtures, all generated from a seed.
Bytes textLike(std::size_t size, std::uint32_t seed);
Bytes imageRows(std::size_t size, std::uint32_t seed);
Bytes runsAndNoise(std::size_t size, std::uint32_t seed);
// Runs of a few bytes, mostly zeros, from 3 bytes to longer than the match
// structures' slide, between short stretches of other bytes.
Bytes longRuns(std::size_t size, std::uint32_t seed);
Bytes randomBytes(std::size_t size, std::uint32_t seed);
Bytes mixed(std::size_t size, std::uint32_t seed);

struct ZlibSettings {
    int level = 6;
    int strategy = 0;  // Z_DEFAULT_STRATEGY
    int windowBits = 15;
    int memLevel = 8;
};

// A raw deflate stream made by the zlib the build links.
Bytes zlibDeflate(const Bytes& input, const ZlibSettings& settings);
// The same, fed in pieces with a flush mode after each (Z_SYNC_FLUSH, ...),
// optionally switching to another level half way.
Bytes zlibDeflateFlushed(const Bytes& input, const ZlibSettings& settings, std::size_t piece, int flush, int secondLevel = -1);
// Inflates a raw stream; false when zlib refuses it.
bool zlibInflate(const Bytes& stream, Bytes& out);

// True under wine or when DOVA_TEST_QUICK is set: the large cases shrink.
bool quickMode();
// True in an AddressSanitizer build.
bool sanitizerBuild();

}  // namespace deflate_test

} // namespace dova
