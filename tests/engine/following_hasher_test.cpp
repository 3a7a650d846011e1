#include "engine/following_hasher.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dova {

namespace {

Bytes pattern(std::size_t length)
{
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    }
    return bytes;
}

// Steps of uneven length, as a decode reports them, ending at the whole or
// short of it; the digest is always that of the whole output.
TEST(FollowingHasher, DigestOfTheWholeHoweverFarTheReportsWent)
{
    const Bytes plain = pattern(9 * 1048576 + 77);
    const std::vector<std::vector<std::uint64_t>> reports = {
        {},
        {plain.size()},
        {1, 4194304, 4194305, 8388608, plain.size()},
        {1048576, 3000000},
        {5000000, 5000000, 7000001},
    };
    for (const auto& prefixes : reports) {
        Bytes out(plain.size());
        FollowingHasher hasher;
        std::uint64_t written = 0;
        for (std::uint64_t prefix : prefixes) {
            std::memcpy(out.data() + written, plain.data() + written, static_cast<std::size_t>(prefix - written));
            written = prefix;
            hasher.decoded(out.data(), prefix);
        }
        std::memcpy(out.data() + written, plain.data() + written, static_cast<std::size_t>(plain.size() - written));
        EXPECT_EQ(hasher.finish(out.data(), out.size()), sha256(plain)) << prefixes.size() << " reports";
    }
}

TEST(FollowingHasher, EmptyOutputAndAnotherBuffer)
{
    FollowingHasher empty;
    EXPECT_EQ(empty.finish(nullptr, 0), sha256(nullptr, 0));

    // Reports about one buffer and a finish over another: the finish's bytes count.
    Bytes first = pattern(1000);
    Bytes second = pattern(2000);
    FollowingHasher moved;
    moved.decoded(first.data(), 1000);
    EXPECT_EQ(moved.finish(second.data(), second.size()), sha256(second));
}

TEST(FollowingHasher, FailedDecodeEndsWithoutFinish)
{
    Bytes out = pattern(20 * 1048576);
    {
        FollowingHasher hasher;
        hasher.decoded(out.data(), 8388608);
        hasher.decoded(out.data(), 16777216);
    }
    SUCCEED();  // the destructor stopped and joined its thread
}

} // namespace

} // namespace dova
