/*
 * Checks the byte writers, the ByteReader that undoes them, and takeStreamBytes, which hands out
 * consecutive slices of numbered streams. The reader moves its cursor towards end and clears ok at
 * the first read that does not fit, after which later reads fail too. takeStreamBytes keeps its
 * position for each stream in taken, and a refused call leaves that position alone. Most cases sit
 * on a boundary: one byte short, nothing left, or a length big enough to overflow.
 */
#include "util/bytes.h"

#include <gtest/gtest.h>

#include <limits>

namespace dova {

namespace {

TEST(ByteWriters, LittleEndianLayout)
{
    Bytes out;
    appendU8(out, 0xAB);
    appendU32(out, 0x01020304);
    appendU64(out, 0x1122334455667788ull);
    appendString(out, "hi");
    Digest digest{};
    // Different first and last bytes would expose a digest written backwards or cut short.
    digest[0] = 9;
    digest[31] = 7;
    appendHash(out, digest);
    // The string is preceded by its length as a u32, here 2, while the digest follows without one.
    Bytes expected = {0xAB, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                      0x02, 0x00, 0x00, 0x00, 'h',  'i'};
    expected.insert(expected.end(), digest.begin(), digest.end());
    EXPECT_EQ(out, expected);
}

TEST(ByteReader, ReadsBackWhatTheWritersWrote)
{
    Bytes data;
    appendU8(data, 200);
    appendU32(data, 0xDEADBEEF);
    appendU64(data, 0xFFFFFFFF00000001ull);
    // The explicit length keeps the embedded zero; without it the string would end after "a".
    appendString(data, std::string("a\0b", 3));
    appendString(data, "");
    Digest digest;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(i);
    }
    appendHash(data, digest);

    ByteReader reader(data.data(), data.size());
    EXPECT_EQ(reader.readU8(), 200);
    EXPECT_EQ(reader.readU32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.readU64(), 0xFFFFFFFF00000001ull);
    EXPECT_EQ(reader.readString(), std::string("a\0b", 3));
    EXPECT_EQ(reader.readString(), "");
    EXPECT_EQ(reader.readHash(), digest);
    EXPECT_TRUE(reader.ok);
    EXPECT_EQ(reader.remaining(), 0u);
}

// Each case: how many bytes are there, which read runs; the read must fail,
// leave the cursor at the end and keep ok false for every later read.
TEST(ByteReader, ShortReadsFailAndStayFailed)
{
    struct Case {
        const char* what;
        std::size_t available;
        int read; // 0 u8, 1 u32, 2 u64, 3 string, 4 hash
    };
    // With 4 bytes exactly one 32-bit half of the u64 is present, and with 6 the second half is
    // cut. The string case has too few bytes even for its 4-byte length.
    const Case cases[] = {
        {"u8 at the end", 0, 0},      {"u32 with 3 bytes", 3, 1},     {"u64 with 6 bytes", 6, 2},
        {"u64 with 4 bytes", 4, 2},   {"string without length", 2, 3}, {"hash with 31 bytes", 31, 4},
    };
    for (const Case& c : cases) {
        Bytes data(c.available, 0x5A);
        ByteReader reader(data.data(), data.size());
        switch (c.read) {
        case 0:
            EXPECT_EQ(reader.readU8(), 0);
            break;
        case 1:
            EXPECT_EQ(reader.readU32(), 0u);
            break;
        case 2:
            // The value of a short u64 is left open here; only ok and the cursor are checked.
            reader.readU64();
            break;
        case 3:
            EXPECT_EQ(reader.readString(), "");
            break;
        case 4:
            EXPECT_EQ(reader.readHash(), Digest{});
            break;
        }
        EXPECT_FALSE(reader.ok) << c.what;
        EXPECT_EQ(reader.remaining(), 0u) << c.what;
        reader.readU8();
        EXPECT_FALSE(reader.ok) << c.what;
    }
}

TEST(ByteReader, StringLongerThanWhatIsLeftReadsNothing)
{
    Bytes data;
    // Announces 10 characters where 3 follow. The reader must not return the 3 it has, and it
    // still ends up at the end.
    appendU32(data, 10);
    data.insert(data.end(), {'a', 'b', 'c'});
    ByteReader reader(data.data(), data.size());
    EXPECT_EQ(reader.readString(), "");
    EXPECT_FALSE(reader.ok);
    EXPECT_EQ(reader.cursor, reader.end);
}

TEST(ByteReader, HugeStringLengthDoesNotWrap)
{
    Bytes data;
    // Added to the 4 bytes already read, this length would wrap to 3 in 32 bits and seem to fit
    // into the 5 bytes of data.
    appendU32(data, 0xFFFFFFFF);
    data.push_back('x');
    ByteReader reader(data.data(), data.size());
    EXPECT_EQ(reader.readString(), "");
    EXPECT_FALSE(reader.ok);
}

TEST(ByteReader, FailedReaderReturnsEmptyStringEvenWithBytesLeft)
{
    // The reader first sees 3 bytes, one too few for a u32. The last four would be a valid length
    // of 0, so the string is empty either way, and ok is what shows that the failure sticks.
    Bytes data = {1, 2, 3, 0, 0, 0, 0};
    ByteReader reader(data.data(), 3);
    reader.readU32();
    ASSERT_FALSE(reader.ok);
    // Pointing it at more bytes does not revive it.
    reader.end = data.data() + data.size();
    reader.cursor = data.data() + 3;
    EXPECT_EQ(reader.readString(), "");
    EXPECT_FALSE(reader.ok);
}

TEST(ByteReader, EmptyRange)
{
    // A null range of size 0 is valid; it only fails once something is read.
    ByteReader reader(nullptr, 0);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_TRUE(reader.ok);
    reader.readU8();
    EXPECT_FALSE(reader.ok);
}

TEST(TakeStreamBytes, SlicesInOrderAndRefusesOverruns)
{
    Bytes first = {1, 2, 3, 4, 5};
    std::vector<const Bytes*> streams(18, nullptr);
    streams[2] = &first;
    std::vector<std::uint64_t> taken(18, 0);
    const std::uint8_t* slice = nullptr;

    // Arguments are the stream index, then the count. taken[2] goes from 0 to 2, so the next slice
    // starts at offset 2 and its 3 bytes use up the stream.
    ASSERT_TRUE(takeStreamBytes(streams, taken, 2, 2, &slice));
    EXPECT_EQ(slice, first.data());
    ASSERT_TRUE(takeStreamBytes(streams, taken, 2, 3, &slice));
    EXPECT_EQ(slice, first.data() + 2);
    EXPECT_EQ(taken[2], 5u);
    EXPECT_FALSE(takeStreamBytes(streams, taken, 2, 1, &slice));
    EXPECT_EQ(taken[2], 5u);
    // Zero bytes can still be taken from a used-up stream.
    EXPECT_TRUE(takeStreamBytes(streams, taken, 2, 0, &slice));
}

TEST(TakeStreamBytes, MissingStreamGivesOnlyEmptySlices)
{
    std::vector<const Bytes*> streams(18, nullptr);
    std::vector<std::uint64_t> taken(18, 0);
    // Starts as a non-null pointer, so the null check below proves that the call sets it.
    const std::uint8_t* slice = reinterpret_cast<const std::uint8_t*>(&taken);
    EXPECT_TRUE(takeStreamBytes(streams, taken, 7, 0, &slice));
    EXPECT_EQ(slice, nullptr);
    EXPECT_FALSE(takeStreamBytes(streams, taken, 7, 1, &slice));
    // Index 40 lies beyond the 18 entries and has to be refused without looking it up.
    EXPECT_FALSE(takeStreamBytes(streams, taken, 40, 1, &slice));
}

TEST(TakeStreamBytes, HugeCountCannotWrapPastTheEnd)
{
    Bytes data(10, 0);
    std::vector<const Bytes*> streams = {&data};
    std::vector<std::uint64_t> taken = {4};
    const std::uint8_t* slice = nullptr;
    // The count is 2^64 - 3. Added to the 4 bytes taken it would wrap to 1 and pass a test against
    // the size of 10; the next call takes the 6 that really remain.
    EXPECT_FALSE(takeStreamBytes(streams, taken, 0, std::numeric_limits<std::uint64_t>::max() - 2, &slice));
    EXPECT_EQ(taken[0], 4u);
    EXPECT_TRUE(takeStreamBytes(streams, taken, 0, 6, &slice));
}

} // namespace

} // namespace dova
