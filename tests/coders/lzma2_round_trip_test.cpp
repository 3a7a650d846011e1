/*
 * Encodes generated data of several sizes and checks that decoding restores it byte for byte. Each
 * size runs once through the backend and once through lzma2Encode with 1 MiB blocks, and
 * expectRoundTrip judges both payloads. A separate test compares payloads made with different
 * thread counts.
 */
#include "coders/backend.h"
#include "coders/lzma2_backend.h"
#include "lzma2_test_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dova {

namespace {

using coderstest::randomBytes;
using coderstest::textBytes;

bool decodeWith(Backend& backend, const Bytes& payload, std::uint64_t rawLen, DecodeBuffer& out)
{
    return backend.decode(payload.data(), payload.size(), rawLen, out);
}

// The payload must be non-empty before its first byte, the dictionary property, can be read. The
// size is compared before the contents, so memcmp stays within the output.
void expectRoundTrip(const Bytes& input, const Bytes& payload)
{
    ASSERT_FALSE(payload.empty());
    ASSERT_LE(payload[0], 40);
    DecodeBuffer out;
    ASSERT_TRUE(decodeWith(*backendFor(CoderId::Normal), payload, input.size(), out));
    ASSERT_EQ(out.size, input.size());
    ASSERT_TRUE(out.data);
    // An empty vector may return a null data pointer, which memcmp must not be given even for a
    // length of zero.
    EXPECT_TRUE(input.empty() || std::memcmp(out.data.get(), input.data(), input.size()) == 0);
}

// The name becomes part of the test name, so it has to be unique and made of letters, digits or
// underscores.
struct RoundTripCase {
    const char* name;
    std::size_t size;
    bool text;
};

class Lzma2RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Lzma2RoundTrip, ThroughBackendWithDefaultBlocks)
{
    const RoundTripCase& c = GetParam();
    Bytes input = c.text ? textBytes(c.size, 7) : randomBytes(c.size, 7);
    Bytes payload;
    backendFor(CoderId::Normal)->encode(payload, input, {}, 4);
    expectRoundTrip(input, payload);
}

TEST_P(Lzma2RoundTrip, WithSmallBlocksCodedInParallel)
{
    const RoundTripCase& c = GetParam();
    Bytes input = c.text ? textBytes(c.size, 9) : randomBytes(c.size, 9);
    // With these blocks, 4095 bytes fit into one, while 8 MiB + 1 leaves a single byte past the
    // last full MiB.
    Bytes payload = lzma2Encode(input, 8, kLzma2DictionarySize, 1 << 20);
    expectRoundTrip(input, payload);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Lzma2RoundTrip,
                         ::testing::Values(RoundTripCase{"Empty", 0, false}, RoundTripCase{"OneByte", 1, false},
                                           RoundTripCase{"Page", 4095, true},
                                           RoundTripCase{"EightMiBPlusOneText", 8 * 1048576 + 1, true},
                                           RoundTripCase{"RandomMiBs", 3 * 1048576 + 17, false},
                                           RoundTripCase{"TextMiBs", 5 * 1048576 + 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(Lzma2Blocks, PayloadDoesNotDependOnTheThreadCount)
{
    // Blocks are cut by size alone, so one or many block threads write the
    // same payload.
    const Bytes input = coderstest::textBytes(3 * 1048576 + 5, 13);
    const Bytes one = lzma2Encode(input, 1, kLzma2DictionarySize, 1048576);
    ASSERT_FALSE(one.empty());
    // The input is 5 bytes over 3 MiB, so 8 and 32 threads also cover having more threads than
    // blocks.
    for (unsigned threads : {2u, 3u, 8u, 32u}) {
        EXPECT_TRUE(lzma2Encode(input, threads, kLzma2DictionarySize, 1048576) == one) << threads;
    }
}

} // namespace

} // namespace dova
