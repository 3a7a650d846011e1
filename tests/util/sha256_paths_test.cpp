// The two block functions of SHA-256, portable and the processor's SHA
// instructions, give the same digests over lengths around every padding edge,
// a multi-MiB buffer, and pieces split at every point.

#include "util/cpu_features.h"
#include "util/sha256.h"
#include "util/sha256_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace dova {
namespace {

Bytes noise(std::size_t length, std::uint32_t seed)
{
    Bytes bytes(length);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

Digest digestWith(Sha256Blocks blocks, const std::uint8_t* data, const std::vector<std::size_t>& pieces)
{
    Sha256 hasher(blocks);
    for (std::size_t piece : pieces) {
        hasher.update(data, piece);
        data += piece;
    }
    return hasher.finish();
}

const std::size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, (3u << 20) + 17};

// Skips, saying so, a test of the instructions on a processor without them.
#define SKIP_WITHOUT_INSTRUCTIONS()     \
    if (!processorHasShaInstructions()) \
    GTEST_SKIP() << "this processor has no SHA instructions: their path is not checked here"

TEST(Sha256Paths, InstructionsGiveThePortableDigestAtEveryLength)
{
    SKIP_WITHOUT_INSTRUCTIONS();
    for (std::size_t length : kLengths) {
        const Bytes bytes = noise(length, static_cast<std::uint32_t>(length));
        EXPECT_EQ(digestWith(sha256BlocksWithInstructions, bytes.data(), {length}),
                  digestWith(sha256BlocksPortable, bytes.data(), {length}))
            << "length " << length;
    }
}

TEST(Sha256Paths, InstructionsGiveThePortableDigestOverPiecesSplitAnywhere)
{
    SKIP_WITHOUT_INSTRUCTIONS();
    const Bytes bytes = noise(300, 7);
    const Digest whole = digestWith(sha256BlocksPortable, bytes.data(), {bytes.size()});
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
        for (std::size_t second : {std::size_t{0}, std::size_t{1}, std::size_t{64}}) {
            const std::size_t rest = bytes.size() - first;
            const std::size_t middle = std::min(second, rest);
            EXPECT_EQ(digestWith(sha256BlocksWithInstructions, bytes.data(), {first, middle, rest - middle}), whole)
                << "pieces " << first << ", " << middle;
        }
    }
}

// Whatever this processor has, the default digests are the portable ones,
// and pieces split at every point give the digest of the whole.
TEST(Sha256Paths, DefaultAndPortableAgreeOverPiecesSplitAnywhere)
{
    const Bytes bytes = noise(300, 9);
    const Digest whole = digestWith(sha256BlocksPortable, bytes.data(), {bytes.size()});
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
        EXPECT_EQ(digestWith(sha256DefaultBlocks(), bytes.data(), {first, bytes.size() - first}), whole)
            << "split at " << first;
        EXPECT_EQ(digestWith(sha256BlocksPortable, bytes.data(), {first, bytes.size() - first}), whole)
            << "split at " << first;
    }
    for (std::size_t length : kLengths) {
        const Bytes data = noise(length, static_cast<std::uint32_t>(length) + 1);
        EXPECT_EQ(sha256(data), digestWith(sha256BlocksPortable, data.data(), {length})) << "length " << length;
    }
}

TEST(Sha256Paths, DefaultIsTheInstructionsWhereThereAreAny)
{
    const bool instructions = processorHasShaInstructions();
    std::printf("SHA instructions on this processor: %s\n", instructions ? "yes" : "no");
    EXPECT_EQ(sha256DefaultBlocks() == sha256BlocksWithInstructions, instructions);
}

} // namespace
} // namespace dova
