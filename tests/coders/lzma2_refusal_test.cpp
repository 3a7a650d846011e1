/*
 * Feeds the Normal backend damaged, cut or mismatched payloads and checks that it refuses them and
 * reports the right kind of failure. A payload is one property byte followed by an LZMA2 stream,
 * so tests either alter a copy of one shared encoded sample or put a property before a stored
 * stream with withProperty. Most then go through decode, which returns the success flag, the
 * out-of-memory flag and the buffer together. The last tests cover successful decodes with an
 * empty result and with a buffer already in use.
 */
#include "coders/backend.h"
#include "coders/lzma2_backend.h"
#include "lzma2_test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace dova {

namespace {

using coderstest::storedLzma2Stream;
using coderstest::textBytes;

struct DecodeResult {
    bool ok;
    bool outOfMemory;
    DecodeBuffer out;
};

// The flag starts as true, so a false afterwards shows that decodeOom wrote it, on success as well
// as on refusal.
DecodeResult decode(const Bytes& payload, std::uint64_t rawLen)
{
    DecodeResult r{};
    r.outOfMemory = true; // must be cleared by the decoder
    r.ok = backendFor(CoderId::Normal)->decodeOom(payload.data(), payload.size(), rawLen, r.out, &r.outOfMemory);
    return r;
}

Bytes withProperty(std::uint8_t property, const Bytes& stream)
{
    Bytes payload(stream.size() + 1);
    payload[0] = property;
    std::copy(stream.begin(), stream.end(), payload.begin() + 1);
    return payload;
}

const Bytes& sampleInput()
{
    static const Bytes input = textBytes(300000, 3);
    return input;
}

// Encoded once, on first use, and shared by the tests. Those that damage it work on a copy.
const Bytes& samplePayload()
{
    static const Bytes payload = lzma2Encode(sampleInput(), 2, kLzma2DictionarySize);
    return payload;
}

TEST(Lzma2Refusal, SamplePayloadDecodes)
{
    DecodeResult r = decode(samplePayload(), sampleInput().size());
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.outOfMemory);
    EXPECT_EQ(0, std::memcmp(r.out.data.get(), sampleInput().data(), sampleInput().size()));
}

TEST(Lzma2Refusal, EmptyPayload)
{
    DecodeResult r = decode({}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.outOfMemory);
}

// The rest of the payload stays valid, so the property byte is the one reason to refuse that can
// come before the allocation.
TEST(Lzma2Refusal, PropertyAbove40IsRefusedBeforeAllocating)
{
    // A raw size no machine could allocate: refusing it as out of memory
    // would show that the output array was attempted first.
    for (std::uint8_t property : {std::uint8_t{41}, std::uint8_t{200}, std::uint8_t{255}}) {
        Bytes payload = samplePayload();
        payload[0] = property;
        DecodeResult r = decode(payload, std::uint64_t{1} << 62);
        EXPECT_FALSE(r.ok) << int(property);
        EXPECT_FALSE(r.outOfMemory) << int(property);
        EXPECT_FALSE(r.out.data) << int(property);
    }
}

// Together with the refusal of 41, this fixes the highest accepted value at exactly 40.
TEST(Lzma2Refusal, Property40IsAccepted)
{
    // 40 means a 4 GiB dictionary; decoding in place never allocates it.
    Bytes data = textBytes(5000, 1);
    DecodeResult r = decode(withProperty(40, storedLzma2Stream(data)), data.size());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(0, std::memcmp(r.out.data.get(), data.data(), data.size()));
}

TEST(Lzma2Refusal, TruncatedPayload)
{
    const Bytes& full = samplePayload();
    // One byte leaves the property alone, two add the first control byte, and the last cut removes
    // just the end marker, so a decoder that stops once it has enough output would wrongly pass.
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, full.size() / 2, full.size() - 1}) {
        Bytes payload(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        DecodeResult r = decode(payload, sampleInput().size());
        EXPECT_FALSE(r.ok) << cut;
        EXPECT_FALSE(r.outOfMemory) << cut;
    }
}

TEST(Lzma2Refusal, ByteAfterEndMarker)
{
    Bytes payload = samplePayload();
    // The added byte has the value of an end marker, so it must not pass as a harmless second one:
    // the payload has to end where the stream ends.
    payload.push_back(0x00);
    EXPECT_FALSE(decode(payload, sampleInput().size()).ok);

    Bytes empty = lzma2Encode({}, 1, kLzma2DictionarySize);
    empty.push_back(0x00);
    EXPECT_FALSE(decode(empty, 0).ok);
}

TEST(Lzma2Refusal, MissingEndMarker)
{
    Bytes data = textBytes(1000, 4);
    Bytes stream = storedLzma2Stream(data);
    stream.pop_back();
    EXPECT_FALSE(decode(withProperty(16, stream), data.size()).ok);
}

TEST(Lzma2Refusal, RawSizeThatDoesNotMatch)
{
    const std::uint64_t size = sampleInput().size();
    // Sizes below and above the real 300000 are refused as a mismatch, and even 9300000 must not
    // be reported as a lack of memory.
    for (std::uint64_t rawLen : {std::uint64_t{0}, std::uint64_t{1}, size - 1, size + 1, size + 9000000}) {
        DecodeResult r = decode(samplePayload(), rawLen);
        EXPECT_FALSE(r.ok) << rawLen;
        EXPECT_FALSE(r.outOfMemory) << rawLen;
    }
}

TEST(Lzma2Refusal, DamagedChunkHeader)
{
    Bytes data = textBytes(1000, 5);
    Bytes payload = withProperty(16, storedLzma2Stream(data));
    // Index 0 is the property, so this overwrites the control byte of the first chunk.
    payload[1] = 0x03; // reserved control value
    EXPECT_FALSE(decode(payload, data.size()).ok);
}

// Uses the same huge size as the test with properties above 40, but with a valid property, so here
// the allocation is reached and its failure is what gets reported.
TEST(Lzma2Refusal, OutputThatCannotBeAllocatedIsOutOfMemory)
{
    DecodeResult r = decode(samplePayload(), std::uint64_t{1} << 62);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.outOfMemory);
}

TEST(Lzma2Decode, EmptyInputGivesOneByteArrayAndSizeZero)
{
    Bytes payload = lzma2Encode({}, 1, kLzma2DictionarySize);
    ASSERT_GE(payload.size(), 1u);
    DecodeResult r = decode(payload, 0);
    ASSERT_TRUE(r.ok);
    // The pointer must be set even for zero bytes, so success can be told from a buffer that was
    // never filled.
    EXPECT_TRUE(r.out.data);
    EXPECT_EQ(r.out.size, 0u);
}

TEST(Lzma2Decode, ReplacesAnEarlierBuffer)
{
    DecodeBuffer out;
    out.data = std::make_unique<std::uint8_t[]>(10);
    out.size = 10;
    // 70000 bytes exceed the 64 KiB that one stored LZMA2 chunk can hold, so the decoder must also
    // continue across chunks while replacing the 10-byte array.
    Bytes data = textBytes(70000, 6);
    Bytes payload = withProperty(16, storedLzma2Stream(data));
    ASSERT_TRUE(backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), data.size(), out));
    EXPECT_EQ(out.size, data.size());
    EXPECT_EQ(0, std::memcmp(out.data.get(), data.data(), data.size()));
}

} // namespace

} // namespace dova
