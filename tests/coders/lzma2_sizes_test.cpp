/*
 * Pins the arithmetic and lookup rules around the LZMA2 coder with exact numbers at their
 * boundaries. Block counts and encode memory are checked as pure functions of the input size. The
 * lookup tests then go from coder ids and stored bytes to backend instances, and swap one instance
 * for a fake. The last tests read the first payload byte to see which dictionary the encoder
 * chose.
 */
#include "coders/backend.h"
#include "coders/lzma2_backend.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

constexpr std::uint64_t MiB = 1048576;

TEST(Lzma2BlockCount, EdgeValues)
{
    EXPECT_EQ(lzma2BlockCount(0), 1u);
    // Blocks hold 256 MiB and the count rounds up, but an empty input still counts as one.
    EXPECT_EQ(lzma2BlockCount(1), 1u);
    EXPECT_EQ(lzma2BlockCount(256 * MiB), 1u);
    EXPECT_EQ(lzma2BlockCount(256 * MiB + 1), 2u);
    EXPECT_EQ(lzma2BlockCount(1024 * MiB), 4u);
    EXPECT_EQ(lzma2BlockCount(1024 * MiB + 1), 5u);
}

TEST(Lzma2EncodeMemory, EdgeValues)
{
    struct Case {
        std::uint64_t size;
        std::uint64_t dictionary;
    };
    // Dictionaries step through 2^n and 3 * 2^n, from 4 KiB up to a 256 MiB cap: 10,000,000 bytes
    // exceed 8 MiB, so they take 12 MiB.
    const Case cases[] = {
        {0, 4096},
        {1, 4096},
        {1000, 4096},
        {4096, 4096},
        {4097, 6144},
        {6144, 6144},
        {6145, 8192},
        {10 * 1000 * 1000, 12 * MiB},
        {16 * MiB, 16 * MiB},
        {16 * MiB + 1, 24 * MiB},
        {192 * MiB + 1, 256 * MiB},
        {256 * MiB, 256 * MiB},
        {300 * MiB, 256 * MiB},
        {~std::uint64_t{0}, 256 * MiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lzma2EncodeMemory(c.size), c.dictionary * 9 + 64 * MiB) << c.size;
    }
    // 4096 * 9 + 67108864; a literal, so it also holds the formula above to account.
    EXPECT_EQ(lzma2EncodeMemory(1000), 67145728u);
    EXPECT_EQ(lzma2EncodeMemory(300 * MiB), 2483027968u);
}

TEST(BackendFor, IdsAndInstances)
{
    EXPECT_EQ(backendForStored(0), nullptr);
    EXPECT_EQ(backendForStored(4), nullptr);
    EXPECT_EQ(backendForStored(255), nullptr);
    for (CoderId id : kCoderIds) {
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(backendFor(id), nullptr);
        EXPECT_EQ(backendFor(id)->id(), id);
        EXPECT_EQ(backendFor(id), backendFor(id));
        EXPECT_EQ(backendForStored(coderByte(id)), backendFor(id));
    }
}

struct FakeBackend : Backend {
    CoderId id() const override { return CoderId::Paq; }
    void encode(Bytes& out, const Bytes&, const std::vector<StreamSegment>&, unsigned) override { out = {42}; }
    bool decode(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&) override { return true; }
};

TEST(BackendFor, OverrideForTests)
{
    Backend* builtIn = backendFor(CoderId::Paq);
    FakeBackend fake;
    // The setter returns the previous override, not the built-in backend, hence null here and the
    // fake below.
    EXPECT_EQ(setBackendOverride(CoderId::Paq, &fake), nullptr);
    EXPECT_EQ(backendFor(CoderId::Paq), &fake);
    Bytes out;
    backendFor(CoderId::Paq)->encode(out, {}, {}, 1);
    EXPECT_EQ(out, Bytes{42});
    EXPECT_NE(backendFor(CoderId::Normal), &fake);
    EXPECT_NE(backendFor(CoderId::Image), &fake);
    // The fake lives on this stack frame, so it must be uninstalled before the test returns.
    EXPECT_EQ(setBackendOverride(CoderId::Paq, nullptr), &fake);
    EXPECT_EQ(backendFor(CoderId::Paq), builtIn);
    EXPECT_EQ(backendForStored(7), nullptr);
}

TEST(Lzma2Encode, EmptyInputGivesThePropertyByte)
{
    Bytes payload = lzma2Encode({}, 1, kLzma2DictionarySize);
    ASSERT_GE(payload.size(), 1u);
    EXPECT_LE(payload[0], 40);
}

TEST(Lzma2Encode, SmallInputShrinksTheDictionary)
{
    // The property byte of a 4 KiB input is that of the 4 KiB minimum.
    Bytes payload = lzma2Encode(Bytes(4000, 'x'), 2, kLzma2DictionarySize);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(payload[0], 0);
    payload = lzma2Encode(Bytes(100000, 'x'), 2, 65536);
    ASSERT_FALSE(payload.empty());
    // The dictionary argument caps the size although the input is larger: 2 << (8 / 2 + 11) is
    // 65536.
    EXPECT_EQ(payload[0], 8); // 64 KiB
}

} // namespace

} // namespace dova
