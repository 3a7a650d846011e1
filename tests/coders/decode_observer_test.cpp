/*
 * Checks how a decode reports its progress to an observer. A recording observer is installed
 * around an LZMA2 decode and notes each reported prefix, which must grow, end at the full length
 * and already contain the final bytes. A second test covers the setter and getter alone.
 */
#include "coders/backend.h"
#include "coders/decode_observer.h"
#include "coders/lzma2_backend.h"
#include "lzma2_test_data.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dova {

namespace {

struct RecordingObserver : DecodeObserver {
    std::vector<std::uint64_t> prefixes;
    const std::uint8_t* data = nullptr;
    // Starts true and can only turn false, so one bad report is remembered. The comparison reads
    // expected, which has to be set before decoding starts.
    bool prefixesFinal = true;
    const std::uint8_t* expected = nullptr;

    void decoded(const std::uint8_t* out, std::uint64_t prefix) override
    {
        data = out;
        prefixes.push_back(prefix);
        // What is reported as final already holds the plain bytes.
        prefixesFinal = prefixesFinal && std::memcmp(out, expected, static_cast<std::size_t>(prefix)) == 0;
    }
};

TEST(DecodeObserver, Lzma2ReportsGrowingFinalPrefixesUpToTheWhole)
{
    Bytes input = coderstest::textBytes(8 * 1048576 + 5000, 3);
    Bytes payload = lzma2Encode(input, 8, 1 << 20, 1 << 20);  // small blocks: quick to make
    RecordingObserver observer;
    observer.expected = input.data();
    DecodeBuffer out;
    bool ok = false;
    {
        const ScopedOverride observing(setDecodeObserver, &observer);
        ok = backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), input.size(), out);
    }
    ASSERT_TRUE(ok);
    // With fewer than two reports the loop below would compare nothing and pass.
    ASSERT_GE(observer.prefixes.size(), 2u);
    for (std::size_t k = 1; k < observer.prefixes.size(); ++k) {
        EXPECT_GT(observer.prefixes[k], observer.prefixes[k - 1]);
    }
    EXPECT_EQ(observer.prefixes.back(), input.size());
    EXPECT_EQ(observer.data, out.data.get());
    EXPECT_TRUE(observer.prefixesFinal);
}

TEST(DecodeObserver, BelongsToTheThreadThatSetsIt)
{
    RecordingObserver observer;
    EXPECT_EQ(setDecodeObserver(&observer), nullptr);
    EXPECT_EQ(decodeObserver(), &observer);
    // The setter returns the observer it replaces, which makes restoring possible. Ending with
    // null keeps a pointer to this local from staying behind.
    EXPECT_EQ(setDecodeObserver(nullptr), &observer);
    EXPECT_EQ(decodeObserver(), nullptr);
}

} // namespace

} // namespace dova
