// Fuzz entry of the image coder's block reader and decoder. An input is a
// little-endian u32 raw size (capped at 4 MiB, as the archive reader bounds
// it), then an ImgBlock. Parse, probe and decode must end in true or false:
// never a crash, a hang or an unbounded allocation; a decode that succeeds
// gives exactly the raw size and a block it accepts also probes.
//
// Built with libFuzzer (-DDOVA_LIBFUZZER, clang -fsanitize=fuzzer) it is a
// fuzz target. Otherwise its main replays a seed corpus made in code by the
// image backend with deterministic flips, truncations and extensions;
// "--write-corpus DIR" writes the seeds for a libFuzzer run.
#include "coders/img_backend.h"
#include "coders/img_block.h"
#include "support/fuzz_main.h"
#include "support/random.h"
#include "tests/coders/img_test_images.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace dova {
namespace {

constexpr std::uint32_t kMaxRawLen = 4u << 20;

void runOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return;
    }
    std::uint32_t rawLen = std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8) | (std::uint32_t{data[2]} << 16) |
                           (std::uint32_t{data[3]} << 24);
    rawLen %= kMaxRawLen + 1;
    const std::uint8_t* block = data + 4;
    const std::size_t blockLen = size - 4;

    double seconds = 0;
    bool outOfMemory = false;
    const bool probed = probeImgBlock(block, blockLen, rawLen, &seconds, &outOfMemory);
    ImgBlockInfo info;
    const bool parsed = parseImgBlock(block, blockLen, rawLen, info, &outOfMemory, nullptr, false);
    if (parsed && !probed) {
        std::abort();
    }
    DecodeBuffer out;
    const bool decoded = getImgBackend().decodeOom(block, blockLen, rawLen, out, &outOfMemory);
    if (decoded && (!parsed || out.size != rawLen)) {
        std::abort();
    }
}

} // namespace
} // namespace dova

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dova::runOne(data, size);
    return 0;
}

#ifndef DOVA_LIBFUZZER

namespace dova {
namespace {

using Rng = testsupport::Random;

Bytes withRawLen(std::uint32_t rawLen, const Bytes& block)
{
    Bytes in;
    for (int i = 0; i < 4; ++i) {
        in.push_back(static_cast<std::uint8_t>(rawLen >> (8 * i)));
    }
    in.insert(in.end(), block.begin(), block.end());
    return in;
}

std::vector<Bytes> seedCorpus()
{
    using imgtest::makeImage;
    using imgtest::Pattern;
    using Stream = imgtest::SegmentedStream;
    std::vector<Stream> streams(4);
    streams[0].add(makeImage(6, 5, 3, Pattern::Gradient, 1), 4, 18);
    streams[1].add(Bytes(40, 'r'), 0, 0);
    streams[1].add(makeImage(4, 4, 4, Pattern::Noise, 2), 5, 16);
    streams[1].add(makeImage(4, 4, 4, Pattern::Noise, 2), 5, 16);
    streams[1].add(Bytes(9, 't'), 1, 0);
    streams[2].add(makeImage(1, 1, 4, Pattern::Noise, 3), 5, 4);
    streams[3].add(makeImage(3, 9, 3, Pattern::Flat, 4), 4, 9);
    streams[3].add(Bytes(3, 0), 0, 0);
    streams[3].add(makeImage(7, 2, 4, Pattern::Mixed, 5), 5, 28);
    std::vector<Bytes> seeds;
    for (const Stream& stream : streams) {
        Bytes block;
        getImgBackend().encode(block, stream.input, stream.segments, 1);
        if (!block.empty()) {
            seeds.push_back(withRawLen(static_cast<std::uint32_t>(stream.input.size()), block));
        }
    }
    return seeds;
}

int replay(int rounds)
{
    const std::vector<Bytes> seeds = seedCorpus();
    std::size_t runs = 0;
    Rng r(11);
    for (const Bytes& seed : seeds) {
        runOne(seed.data(), seed.size());
        ++runs;
        for (int k = 0; k < rounds; ++k) {
            Bytes m = seed;
            switch (r.next() % 6) {
            case 0: // flip bits of the header
                m[4 + r.next() % 30] ^= static_cast<std::uint8_t>(1u << (r.next() % 8));
                break;
            case 1: // flip bits anywhere in the block
            case 2: {
                const int flips = 1 + static_cast<int>(r.next() % 3);
                for (int f = 0; f < flips; ++f) {
                    m[4 + r.next() % (m.size() - 4)] ^= static_cast<std::uint8_t>(1u << (r.next() % 8));
                }
                break;
            }
            case 3: // truncate
                m.resize(4 + r.next() % (m.size() - 4));
                break;
            case 4: // extend
                for (std::uint32_t e = r.next() % 16 + 1; e > 0; --e) {
                    m.push_back(static_cast<std::uint8_t>(r.next()));
                }
                break;
            default: // another raw size
                m[r.next() % 3] ^= static_cast<std::uint8_t>(1u << (r.next() % 8));
                break;
            }
            runOne(m.data(), m.size());
            ++runs;
        }
    }
    std::printf("%zu seeds, %zu runs: no crash\n", seeds.size(), runs);
    return seeds.empty() ? 1 : 0;
}

} // namespace
} // namespace dova

int main(int argc, char** argv)
{
    return dova::testsupport::fuzzReplayMain(argc, argv, dova::seedCorpus, dova::replay, 150);
}

#endif
