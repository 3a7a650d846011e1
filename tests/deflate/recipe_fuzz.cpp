// Fuzz entry of the deflate rebuild. An input is a little-endian u32 plain
// length, that many plain bytes (fewer when the input ends), then a recipe.
// The rebuild must end in true or false: never a crash, a hang or an
// unbounded allocation, and a stream it accepts inflates to exactly the
// given plain data. The same bytes are also read as a deflate stream.
//
// Built with libFuzzer (-DDOVA_LIBFUZZER, clang -fsanitize=fuzzer) it is a
// fuzz target. Otherwise its main replays a seed corpus made in code with
// deterministic flips, truncations and extensions of recipes and plain
// data; "--write-corpus DIR" writes the seeds for a libFuzzer run.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "deflate/deflate.h"
#include "testdata/deflate_test_data.h"

namespace dova {

namespace {

using Bytes = std::vector<std::uint8_t>;

void runOne(const std::uint8_t* data, std::size_t size) {
    std::uint32_t plainLength = 0;
    if (size >= 4) plainLength = std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8) | (std::uint32_t{data[2]} << 16) | (std::uint32_t{data[3]} << 24);
    std::size_t at = size >= 4 ? 4 : size;
    std::size_t take = std::min<std::size_t>(plainLength, size - at);
    Bytes plain(data + at, data + at + take);
    Bytes recipe(data + at + take, data + size);
    Bytes out;
    if (joinDeflate(out, recipe, plain)) {
        // Whatever a rebuild accepts must inflate to exactly the given plain data.
        Bytes inflated(plain.size() + 1);
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = out.data();
        z.avail_in = static_cast<uInt>(out.size());
        z.next_out = inflated.data();
        z.avail_out = static_cast<uInt>(inflated.size());
        int rc = inflate(&z, Z_FINISH);
        std::size_t produced = z.total_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != plain.size() || !std::equal(plain.begin(), plain.end(), inflated.begin())) std::abort();
    }
    Bytes p, r;
    splitDeflate(recipe, p, r, kWholeStreamMetaBlock);
}

}  // namespace

} // namespace dova

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dova;
    runOne(data, size);
    return 0;
}

#ifndef DOVA_LIBFUZZER

namespace dova {

namespace {

struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 11);
    }
};

Bytes compress(const Bytes& in, int level, int strategy, int windowBits, int memLevel) {
    return deflate_test::zlibDeflate(in, deflate_test::ZlibSettings{level, strategy, windowBits, memLevel});
}

Bytes sample(std::size_t size, std::uint32_t seed) {
    Rng r(seed);
    Bytes out;
    while (out.size() < size) {
        std::uint32_t kind = r.next() % 3;
        std::size_t len = 1 + r.next() % 60;
        std::uint8_t b = static_cast<std::uint8_t>(r.next() % 8);
        for (std::size_t i = 0; i < len; ++i) out.push_back(kind == 0 ? b : kind == 1 ? static_cast<std::uint8_t>('a' + r.next() % 4) : static_cast<std::uint8_t>(r.next()));
    }
    out.resize(size);
    return out;
}

Bytes pack(const Bytes& plain, const Bytes& recipe) {
    const std::uint32_t n = static_cast<std::uint32_t>(plain.size());
    Bytes in(4 + plain.size() + recipe.size());
    for (std::size_t i = 0; i < 4; ++i) in[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy(plain.begin(), plain.end(), in.begin() + 4);
    std::copy(recipe.begin(), recipe.end(), in.begin() + 4 + static_cast<std::ptrdiff_t>(plain.size()));
    return in;
}

std::vector<Bytes> seedCorpus() {
    std::vector<Bytes> seeds;
    const int settings[][4] = {{6, Z_DEFAULT_STRATEGY, 15, 8}, {1, Z_DEFAULT_STRATEGY, 12, 4}, {9, Z_FILTERED, 15, 9},
                               {0, Z_DEFAULT_STRATEGY, 15, 8}, {6, Z_FIXED, 10, 8},          {6, Z_RLE, 15, 8},
                               {3, Z_HUFFMAN_ONLY, 15, 2}};
    std::uint32_t seed = 1;
    for (const auto& s : settings) {
        for (std::size_t size : {0u, 1u, 300u, 5000u}) {
            Bytes in = sample(size, seed++);
            Bytes stream = compress(in, s[0], s[1], s[2], s[3]);
            Bytes plain, recipe;
            if (!splitDeflate(stream, plain, recipe, kWholeStreamMetaBlock)) continue;
            seeds.push_back(pack(plain, recipe));
        }
    }
    // Multi-meta-block recipes: the smallest meta-block size over 700 KiB.
    Bytes big = sample(700 * 1024, 99);
    Bytes plain, recipe;
    if (splitDeflate(compress(big, 6, Z_DEFAULT_STRATEGY, 15, 8), plain, recipe, 0)) seeds.push_back(pack(plain, recipe));
    return seeds;
}

int replay(int rounds) {
    std::vector<Bytes> seeds = seedCorpus();
    std::size_t runs = 0;
    Rng r(7);
    for (const Bytes& seed : seeds) {
        runOne(seed.data(), seed.size());
        ++runs;
        const std::size_t plainLength = seed.size() >= 4 ? (seed[0] | (seed[1] << 8) | (seed[2] << 16) | (std::size_t{seed[3]} << 24)) : 0;
        const std::size_t recipeStart = 4 + plainLength;
        const bool large = seed.size() > 100000;
        const int n = large ? 6 : rounds;
        for (int k = 0; k < n; ++k) {
            Bytes m = seed;
            switch (r.next() % 6) {
                case 0:  // flip bits of the recipe
                case 1: {
                    if (m.size() <= recipeStart) break;
                    int flips = 1 + static_cast<int>(r.next() % 3);
                    for (int f = 0; f < flips; ++f) m[recipeStart + r.next() % (m.size() - recipeStart)] ^= static_cast<std::uint8_t>(1u << (r.next() % 8));
                    break;
                }
                case 2:  // truncate the recipe
                    if (m.size() > recipeStart) m.resize(recipeStart + r.next() % (m.size() - recipeStart));
                    break;
                case 3:  // extend the recipe
                    for (std::uint32_t e = r.next() % 64 + 1; e > 0; --e) m.push_back(static_cast<std::uint8_t>(r.next()));
                    break;
                case 4:  // flip plain bytes
                    if (plainLength > 0)
                        for (int f = 0; f < 4; ++f) m[4 + r.next() % plainLength] ^= static_cast<std::uint8_t>(r.next() | 1);
                    break;
                default: {  // shorten or lengthen the plain data, keeping the recipe
                    std::uint32_t newLength = static_cast<std::uint32_t>(plainLength == 0 ? r.next() % 16 : r.next() % (plainLength * 2 + 1));
                    Bytes plain(seed.begin() + 4, seed.begin() + static_cast<std::ptrdiff_t>(recipeStart));
                    plain.resize(newLength, static_cast<std::uint8_t>(r.next()));
                    Bytes recipe(seed.begin() + static_cast<std::ptrdiff_t>(recipeStart), seed.end());
                    m = pack(plain, recipe);
                    break;
                }
            }
            runOne(m.data(), m.size());
            ++runs;
        }
    }
    std::printf("%zu seeds, %zu runs: no crash\n", seeds.size(), runs);
    return seeds.empty() ? 1 : 0;
}

}  // namespace

} // namespace dova

int main(int argc, char** argv) {
    using namespace dova;
    if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
        int i = 0;
        for (const Bytes& s : seedCorpus()) {
            std::ofstream f(std::string(argv[2]) + "/seed" + std::to_string(i++), std::ios::binary);
            f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
        }
        return 0;
    }
    int rounds = argc == 3 && std::string(argv[1]) == "--rounds" ? std::atoi(argv[2]) : 300;
    return replay(rounds);
}

#endif
