/*
 * Builds a small valid image block, damages it in one way at a time and checks that the full
 * parse, the probe and the decoder each answer as expected. BlockParts holds what the writer
 * takes, and write() turns it into bytes, so a test can bend the parts before writing or patch
 * header bytes afterwards. The writer is not given the raw size, so tests hand it to the readers
 * separately. Further tests cover a block refused for its predicted time and a failed probe that
 * must not touch its output.
 */
#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/img_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace dova {
namespace {

// 64 bits wide so that 88 * 64 * MiB, 5,905,580,032, does not wrap at 32 bits.
constexpr std::uint64_t MiB = 1048576;

// The parts of a block as the writer takes them, before any patching.
struct BlockParts {
    // Goes to the readers and not to the writer, so changing it alone makes a block disagree with
    // its stream size.
    std::uint64_t rawLen = 0;
    std::uint8_t slices = 1;
    std::uint32_t regions = 0;
    // One entry per region in stream order, then one varint payload size per slice.
    Bytes table;
    // Must equal the sum of the raw entries, and is zero exactly when packedRaw is empty; the
    // readers refuse one without the other.
    std::uint64_t rawTotal = 0;
    Bytes packedRaw;
    // One per slice. Their sizes must add up to the bytes left at the end of the block.
    std::vector<Bytes> payloads;
};

// raw 10 | image 4x3x3 (slice 0) | image 4x3x3 (slice 0, referring to
// region 1) | raw 5; one slice of three payload bytes.
BlockParts validParts()
{
    BlockParts parts;
    // An image takes 4 * 3 * 3 = 36 bytes, so the stream has 87 and its regions start at 0, 10, 46
    // and 82.
    parts.rawLen = 10 + 36 + 36 + 5;
    parts.regions = 4;
    appendImgRawEntry(parts.table, 10);
    appendImgImageEntry(parts.table, 4, 3, 3, 0, 0);
    // The last argument is the region number plus one: 2 names region 1, while the 0 of the image
    // before it means no reference.
    appendImgImageEntry(parts.table, 4, 3, 3, 0, 2);
    appendImgRawEntry(parts.table, 5);
    // The slice's payload size closes the table and must match the three bytes in payloads.
    appendImgVarint(parts.table, 3);
    parts.rawTotal = 15;
    // The bytes of both raw regions are packed together as one run of 10 + 5.
    backendFor(CoderId::Normal)->encode(parts.packedRaw, Bytes(15, 'r'), {}, 1);
    parts.payloads = {Bytes{1, 2, 3}};
    return parts;
}

// Inconsistent parts are expected to come out as a block too; CorruptionsAreRefused depends on it.
Bytes write(const BlockParts& parts)
{
    return writeImgBlock(parts.slices, parts.regions, parts.table, parts.rawTotal, parts.packedRaw, parts.payloads);
}

// Stores the value low byte first whatever the host's byte order. The tests use it for the region
// count at 2, the table size at 6 and the packed table size at 10. All four bytes must lie inside
// the block, as nothing here checks that.
void patchU32(Bytes& block, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        block[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The same for the eight-byte fields, the raw total at 14 and the packed raw size at 22. The
// second ends at 30, where the header stops and the packed table starts.
void patchU64(Bytes& block, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        block[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Passes tooSlow straight through; it stays null when the caller does not ask whether time was the
// reason for a refusal.
bool fullParse(const Bytes& block, std::uint64_t rawLen, bool* tooSlow = nullptr)
{
    ImgBlockInfo info;
    bool outOfMemory = false;
    return parseImgBlock(block.data(), block.size(), rawLen, info, &outOfMemory, tooSlow, false);
}

bool probe(const Bytes& block, std::uint64_t rawLen, double* seconds = nullptr)
{
    double scratch = 0;
    // Starts true, so the check below shows that the probe itself clears it, on success and on
    // refusal.
    bool outOfMemory = true;
    const bool ok = probeImgBlock(block.data(), block.size(), rawLen, seconds ? seconds : &scratch, &outOfMemory);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns bool.
    EXPECT_FALSE(outOfMemory);
    return ok;
}

TEST(ImgBlock, ValidPartsParse)
{
    const BlockParts parts = validParts();
    const Bytes block = write(parts);
    ImgBlockInfo info;
    bool outOfMemory = false;
    ASSERT_TRUE(parseImgBlock(block.data(), block.size(), parts.rawLen, info, &outOfMemory, nullptr, false));
    // Fatal, because the lines below index the regions up to 3.
    ASSERT_EQ(info.regions.size(), 4u);
    EXPECT_EQ(info.regions[2].reference, 1);
    EXPECT_EQ(info.regions[2].offset, 46u);
    EXPECT_EQ(info.regions[3].offset, 82u);
    EXPECT_EQ(info.rawTotal, 15u);
    // An image counts as its bytes plus a fixed 4096, and both images are in slice 0: 2 * 4132 =
    // 8264.
    EXPECT_EQ(info.sliceWork, std::vector<std::uint64_t>{2 * (36 + 4096)});
    // The last offset is the end of the last payload, so nothing may follow it in the block.
    EXPECT_EQ(info.sliceOffsets.back(), block.size());
    // 8264 / 819200 * 2 is about 0.02 s. The probe below must reach the same figure without the
    // full parse.
    EXPECT_DOUBLE_EQ(info.seconds, 2.0 * (36 + 4096) / 819200 * 2);
    double seconds = 0;
    EXPECT_TRUE(probe(block, parts.rawLen, &seconds));
    EXPECT_DOUBLE_EQ(seconds, info.seconds);
}

// One row per check of the reader; every one is refused by the full parse.
// probes says whether the probe (which skips the reference checks) accepts.
TEST(ImgBlock, CorruptionsAreRefused)
{
    // parts runs before the block is written and patch on the finished bytes; a null one is
    // skipped. Table damage belongs in parts, since the table is packed inside the block.
    struct Case {
        const char* name;
        std::function<void(BlockParts&)> parts;
        std::function<void(Bytes&)> patch;
        bool probes = false;
    };
    // Replaces the table and the region count but leaves the raw size at 87 and the raw total at
    // 15. A new row should therefore keep 15 raw and 72 image bytes, such as 24 x 1 x 3, unless
    // the sum is what it breaks. build is captured by value because the returned closure outlives
    // the parameter.
    auto table = [](std::function<void(Bytes&)> build, std::uint32_t regions) {
        return [build, regions](BlockParts& p) {
            p.table.clear();
            build(p.table);
            p.regions = regions;
        };
    };
    // The valid table has 17 bytes: 2 + 6 + 6 + 2 for the entries and 1 for the slice size. A size
    // of 8 gives four regions two bytes each but leaves none for the slice, and 139 is one more
    // than 32 a region plus 10 a slice. 24 lies between these limits, so that row fails only once
    // the table is unpacked.
    const std::vector<Case> cases = {
        {"short header", nullptr, [](Bytes& b) { b.resize(29); }},
        {"header alone", nullptr, [](Bytes& b) { b.resize(30); }},
        {"version 2", nullptr, [](Bytes& b) { b[0] = 2; }},
        {"zero raw size", [](BlockParts& p) { p.rawLen = 0; }, nullptr},
        {"no slice", nullptr, [](Bytes& b) { b[1] = 0; }},
        {"65 slices", nullptr, [](Bytes& b) { b[1] = 65; }},
        {"no region", nullptr, [](Bytes& b) { patchU32(b, 2, 0); }},
        {"too many regions", nullptr, [](Bytes& b) { patchU32(b, 2, 4194305); }},
        {"more regions than bytes", [](BlockParts& p) { p.rawLen = 3; }, nullptr},
        {"table size 0", nullptr, [](Bytes& b) { patchU32(b, 6, 0); }},
        {"table above 64 MiB", nullptr, [](Bytes& b) { patchU32(b, 6, 67108865); }},
        {"table below two bytes a region", nullptr, [](Bytes& b) { patchU32(b, 6, 8); }},
        {"table above its largest form", nullptr, [](Bytes& b) { patchU32(b, 6, 32 * 4 + 10 + 1); }},
        {"raw total above raw size", nullptr, [](Bytes& b) { patchU64(b, 14, 88); }},
        {"raw total without packed raw", nullptr, [](Bytes& b) { patchU64(b, 22, 0); }},
        {"packed raw without raw total", nullptr, [](Bytes& b) { patchU64(b, 14, 0); }},
        {"packed table size 0", nullptr, [](Bytes& b) { patchU32(b, 10, 0); }},
        {"packed table past the block", nullptr,
         [](Bytes& b) { patchU32(b, 10, static_cast<std::uint32_t>(b.size() - 30 + 1)); }},
        {"packed raw past the block", nullptr, [](Bytes& b) { patchU64(b, 22, b.size()); }},
        {"table does not unpack", nullptr, [](Bytes& b) { b[30] = 0xFF; }},
        {"table unpacks to another size", nullptr, [](Bytes& b) { patchU32(b, 6, 24); }},
        {"entry type 2", table([](Bytes& t) { t = {2, 87, 3}; }, 1), nullptr},
        {"raw entry of size 0",
         table([](Bytes& t) { appendImgRawEntry(t, 0); appendImgImageEntry(t, 29, 1, 3, 0, 0); appendImgVarint(t, 3); }, 2),
         nullptr},
        {"two raw entries in a row",
         table([](Bytes& t) {
             // 10 + 5 + 4 * 6 * 3 is still 87 and the raw sizes still give 15, so only the
             // neighbouring raw entries are wrong.
             appendImgRawEntry(t, 10); appendImgRawEntry(t, 5); appendImgImageEntry(t, 4, 6, 3, 0, 0);
             appendImgVarint(t, 3);
         }, 3),
         nullptr},
        {"raw entry past the stream",
         table([](Bytes& t) { appendImgImageEntry(t, 4, 6, 3, 0, 0); appendImgRawEntry(t, 16); appendImgVarint(t, 3); }, 2),
         nullptr},
        {"width 0", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 0, 1, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"width 65537", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 65537, 1, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"image of 0 rows", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 24, 0, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"height 65537", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 1, 65537, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"2 channels", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 36, 1, 2, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"slice out of range", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 24, 1, 3, 1, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"reference to itself", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 24, 1, 3, 0, 2); appendImgVarint(t, 3); }, 2), nullptr},
        {"image past the stream", table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 25, 1, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"image above 64 MiB",
         [](BlockParts& p) {
             p.table.clear();
             appendImgRawEntry(p.table, 15);
             // 67,125,248 bytes, 16,384 more than 64 MiB, though each side is within 65536. The
             // raw size is raised to match, so the sum of the regions is not at fault.
             appendImgImageEntry(p.table, 4097, 4096, 4, 0, 0);
             appendImgVarint(p.table, 3);
             p.regions = 2;
             p.rawLen = 15 + 4097ull * 4096 * 4;
         },
         nullptr},
        {"regions short of the stream",
         table([](Bytes& t) { appendImgRawEntry(t, 15); appendImgImageEntry(t, 20, 1, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"raw sizes short of raw total",
         table([](Bytes& t) { appendImgRawEntry(t, 12); appendImgImageEntry(t, 25, 1, 3, 0, 0); appendImgVarint(t, 3); }, 2), nullptr},
        {"truncated varint", table([](Bytes& t) { t = {0, 0x80}; }, 1), nullptr},
        {"varint of eleven bytes",
         table([](Bytes& t) { t = {0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 3}; }, 1), nullptr},
        {"missing channel byte", table([](Bytes& t) { t = {0, 15, 1, 24, 1}; }, 2), nullptr},
        {"slice payload size 0",
         [](BlockParts& p) { p.table.back() = 0; p.payloads = {}; }, nullptr},
        {"slice size past the block", [](BlockParts& p) { p.table.back() = 4; }, nullptr},
        {"slice sizes short of the block", [](BlockParts& p) { p.payloads[0].push_back(9); }, nullptr},
        {"slice without an image",
         [](BlockParts& p) {
             // The sizes 2 and 1 still fill the three payload bytes, but no entry names slice 1.
             p.slices = 2;
             p.table.back() = 2;
             appendImgVarint(p.table, 1);
         },
         nullptr},
        {"trailing table bytes", [](BlockParts& p) { p.table.push_back(0); }, nullptr},
        {"reference to a raw region", table([](Bytes& t) {
             // The stored 1 means region 0, which is raw. The sizes in this row and those after it
             // add up, which is why the probe accepts them.
             appendImgRawEntry(t, 15); appendImgImageEntry(t, 24, 1, 3, 0, 1); appendImgVarint(t, 3); }, 2),
         nullptr, true},
        {"reference of another shape",
         table([](Bytes& t) {
             // 4 x 3 x 3 and 12 x 1 x 3 are both 36 bytes, so comparing byte counts would miss the
             // difference.
             appendImgRawEntry(t, 15); appendImgImageEntry(t, 4, 3, 3, 0, 0); appendImgImageEntry(t, 12, 1, 3, 0, 2);
             appendImgVarint(t, 3);
         }, 3),
         [](Bytes&) {}, true},
        {"reference of another channel count",
         [](BlockParts& p) {
             p.table.clear();
             appendImgRawEntry(p.table, 15);
             // Again 36 bytes each, as 12 * 3 and 9 * 4, both in one row.
             appendImgImageEntry(p.table, 12, 1, 3, 0, 0);
             appendImgImageEntry(p.table, 9, 1, 4, 0, 2);
             appendImgVarint(p.table, 3);
             p.regions = 3;
             p.rawLen = 15 + 36 + 36;
         },
         nullptr, true},
        {"reference in another slice",
         [](BlockParts& p) {
             // Each slice has an image and the sizes 2 + 1 fill the payload, so the reference from
             // slice 1 into slice 0 is the only thing wrong.
             p.slices = 2;
             p.table.clear();
             appendImgRawEntry(p.table, 15);
             appendImgImageEntry(p.table, 4, 3, 3, 0, 0);
             appendImgImageEntry(p.table, 4, 3, 3, 1, 2);
             appendImgVarint(p.table, 2);
             appendImgVarint(p.table, 1);
             p.regions = 3;
             p.rawLen = 15 + 72;
         },
         nullptr, true},
    };
    for (const Case& c : cases) {
        BlockParts parts = validParts();
        if (c.parts) {
            c.parts(parts);
        }
        Bytes block = write(parts);
        // An empty block would be refused for its length and the row would prove nothing.
        ASSERT_FALSE(block.empty()) << c.name;
        if (c.patch) {
            c.patch(block);
        }
        EXPECT_FALSE(fullParse(block, parts.rawLen)) << c.name;
        EXPECT_EQ(probe(block, parts.rawLen), c.probes) << c.name;
        DecodeBuffer out;
        // Set so that the decoder has to clear it: a damaged block must not be reported as a
        // shortage of memory.
        bool outOfMemory = true;
        EXPECT_FALSE(getImgBackend().decodeOom(block.data(), block.size(), parts.rawLen, out, &outOfMemory)) << c.name;
        EXPECT_FALSE(outOfMemory) << c.name;
    }
}

// About 5.9 GB of images in one slice predicts far more than 3,600 s: the
// probe reports the seconds, parse and decode refuse the block.
TEST(ImgBlock, TooSlowBlocksProbeButDoNotParse)
{
    BlockParts parts;
    parts.regions = 88;
    for (int i = 0; i < 88; ++i) {
        // Exactly 64 MiB, the largest size an image may have. With no raw region, rawTotal and
        // packedRaw both stay empty.
        appendImgImageEntry(parts.table, 4096, 4096, 4, 0, 0);
    }
    appendImgVarint(parts.table, 3);
    parts.rawLen = 88 * 64 * MiB;
    parts.payloads = {Bytes{1, 2, 3}};
    const Bytes block = write(parts);
    double seconds = 0;
    EXPECT_TRUE(probe(block, parts.rawLen, &seconds));
    // 67,112,960 / 819,200 is 81.925; times 88 images and the factor 2 this is about 14,419 s.
    EXPECT_DOUBLE_EQ(seconds, 88.0 * (64 * MiB + 4096) / 819200 * 2);
    EXPECT_GT(seconds, 3600);
    bool tooSlow = false;
    EXPECT_FALSE(fullParse(block, parts.rawLen, &tooSlow));
    // Tells this refusal apart from one for a damaged block.
    EXPECT_TRUE(tooSlow);
    double unpackSeconds = 0;
    EXPECT_TRUE(probeImgUnpackTime(block.data(), block.size(), parts.rawLen, &unpackSeconds));
    EXPECT_DOUBLE_EQ(unpackSeconds, seconds);
    DecodeBuffer out;
    bool outOfMemory = true;
    EXPECT_FALSE(getImgBackend().decodeOom(block.data(), block.size(), parts.rawLen, out, &outOfMemory));
    EXPECT_FALSE(outOfMemory);
}

TEST(ImgBlock, ProbesLeaveSecondsAloneOnFailure)
{
    // Read as a header, these bytes give a region count of 0x01010101, or 16,843,009, far above
    // both 4,194,304 and the raw size of 1000.
    const Bytes payload(100, 1);
    double seconds = 12.5;
    EXPECT_FALSE(probeImgUnpackTime(payload.data(), payload.size(), 1000, &seconds));
    EXPECT_EQ(seconds, 12.5);
}

} // namespace
} // namespace dova
