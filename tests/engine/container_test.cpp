/*
 * Builds archives from hand-filled stream layouts and compares the bytes with what the layout
 * promises: header fields, file list, catalog, payloads and closing digest. Tests set up a
 * StreamSet, mostly through addRow, then build in one call, plan and assemble in two, or ask just
 * for the raw catalog or the unpack-time class. Building empties the layout's payloads, so a test
 * takes what it needs from them beforehand.
 */
#include "engine/container_builder.h"

#include "format/archive_format.h"
#include "testdata/game_files.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

// The reader is told it has 8 bytes whatever the vector holds, so offset + 8 must lie inside it;
// the caller asserts the minimum archive size first.
std::uint64_t readU64At(const Bytes& bytes, std::size_t offset)
{
    ByteReader reader(bytes.data() + offset, 8);
    return reader.readU64();
}

// A layout whose table is filled as the coding scheduler would leave it.
void addRow(StreamSet& layout, std::uint8_t id, CoderId coder, std::uint64_t rawSize, Bytes payload)
{
    // The vectors are parallel: one row is the same index in each of them, so all six must grow
    // together.
    layout.tableIds.push_back(id);
    layout.tableCoders.push_back(coder);
    layout.tableRawSizes.push_back(rawSize);
    // Made from the id alone, not from the payload or rawSize, so it tells rows apart but does not
    // match any content.
    layout.tableDigests.push_back(sha256(testsupport::patternBytes(8, id)));
    layout.tablePayloads.push_back(std::move(payload));
    layout.tableFallbackPayloads.emplace_back();
}

TEST(ContainerBuilder, EmptyLayoutGivesAMinimalArchive)
{
    StreamSet layout;
    Bytes fileList;
    appendFileListCount(fileList, 0);
    Bytes archive;
    buildContainer(archive, layout, fileList, 2);
    ASSERT_GE(archive.size(), kMinArchiveSizeV2 + fileList.size());
    EXPECT_TRUE(std::equal(kArchiveMagic, kArchiveMagic + kArchiveMagicSize, archive.begin()));
    EXPECT_EQ(archive[kVersionOffset], 2);
    EXPECT_EQ(archive[kVersionOffset + 1], 0);
    EXPECT_EQ(archive[kCoderClassOffset], kCoderClassNormal);
    EXPECT_EQ(archive[kUnpackTimeClassOffset], 1);
    // One byte of stream count plus four bytes of entry count make 5.
    EXPECT_EQ(readU64At(archive, kCatalogRawSizeOffset), 5u); // zero streams, zero entries
    EXPECT_EQ(readU64At(archive, kFileListSizeOffset), fileList.size());
    // The packed length depends on how the catalog compresses, so it is read from the header and
    // then used to account for the whole file size.
    const std::uint64_t packed = readU64At(archive, kCatalogPackedSizeOffset);
    EXPECT_EQ(archive.size(), kHeaderSizeV2 + fileList.size() + packed + kTrailerSize);
    const Digest trailer = sha256(archive.data(), archive.size() - kTrailerSize);
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), archive.end() - kTrailerSize));
}

TEST(ContainerBuilder, PayloadsFollowTheCatalogInTableOrderAndAreMovedOut)
{
    StreamSet layout;
    addRow(layout, Text, CoderId::Normal, 100, Bytes{1, 2, 3});
    addRow(layout, TgaPix, CoderId::Image, 200, Bytes{4, 5});
    layout.entryCount = 1;
    appendString(layout.entryBytes, "x");
    appendU8(layout.entryBytes, 1);
    Bytes fileList{9, 9, 9};
    Bytes archive;
    buildContainer(archive, layout, fileList, 2);
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(archive[kCoderClassOffset], kCoderClassBest);
    EXPECT_TRUE(layout.tablePayloads[0].empty());
    EXPECT_TRUE(layout.tablePayloads[1].empty());
    // The payloads hold 3 + 2 = 5 bytes and end right where the trailer begins.
    const Bytes tail(archive.end() - kTrailerSize - 5, archive.end() - kTrailerSize);
    EXPECT_EQ(tail, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(std::equal(fileList.begin(), fileList.end(), archive.begin() + kHeaderSizeV2));
}

// The pack compares candidate layouts by their planned size and class
// before it assembles only the one it keeps, so a plan must describe its
// archive exactly.
TEST(ContainerBuilder, PlanGivesTheSizeAndHeaderOfTheAssembledArchive)
{
    struct Case {
        std::vector<std::pair<CoderId, Bytes>> rows;
        std::string entries;
        Bytes fileList;
    };
    const Case cases[] = {
        {{}, "", Bytes{0, 0, 0, 0}},
        {{{CoderId::Normal, testsupport::patternBytes(1000, 3)}}, "some entries", Bytes(300, 7)},
        {{{CoderId::Normal, Bytes{1, 2, 3}}, {CoderId::Image, testsupport::patternBytes(5000, 9)}}, "x", Bytes{9}},
    };
    for (const Case& c : cases) {
        StreamSet layout;
        std::uint8_t id = 0;
        for (const auto& row : c.rows) {
            // The row is copied, since the cases are const; the raw size is just twice the
            // payload's, enough to fill the table.
            addRow(layout, id++, row.first, row.second.size() * 2, row.second);
        }
        layout.entryCount = 1;
        appendString(layout.entryBytes, c.entries);
        ContainerPlan plan = planContainer(layout, c.fileList, 2);
        ASSERT_NE(plan.size, 0u);
        const std::uint8_t coderClass = plan.header.coderClass;
        Bytes archive;
        assembleContainer(archive, layout, c.fileList, plan);
        EXPECT_EQ(archive.size(), plan.size);
        EXPECT_EQ(coderClassOf(archive), coderClass);
        // Only the last case has two rows, and its second one uses the Image coder, so the row
        // count picks out the case that needs the higher class.
        EXPECT_EQ(coderClass, c.rows.size() > 1 ? kCoderClassBest : kCoderClassNormal);
    }
}

TEST(ContainerBuilder, RawCatalogListsEveryRowThenTheEntries)
{
    StreamSet layout;
    addRow(layout, Other, CoderId::Normal, 77, Bytes(11, 0));
    layout.entryCount = 2;
    layout.entryBytes = Bytes{0xAA, 0xBB};
    const Bytes catalog = buildRawCatalog(layout);
    // One count byte, one row, four bytes of entry count and the two entry bytes, in the order
    // read below.
    ASSERT_EQ(catalog.size(), 1 + kStreamEntrySize + 4 + 2);
    ByteReader reader(catalog.data(), catalog.size());
    EXPECT_EQ(reader.readU8(), 1);
    EXPECT_EQ(reader.readU8(), Other);
    EXPECT_EQ(reader.readU8(), 1);
    EXPECT_EQ(reader.readU64(), 77u);
    EXPECT_EQ(reader.readU64(), 11u);
    EXPECT_EQ(reader.readHash(), layout.tableDigests[0]);
    EXPECT_EQ(reader.readU32(), 2u);
    EXPECT_EQ(reader.readU8(), 0xAA);
    EXPECT_EQ(reader.readU8(), 0xBB);
    EXPECT_TRUE(reader.ok);
}

TEST(ContainerBuilder, UnpackTimeClassCountsNormalStreamsByTheLargerOfAQuarterAndTheLargest)
{
    const std::uint64_t mb25 = 25000000;
    struct Case {
        std::vector<std::uint64_t> sizes;
        double pngWork;
        std::uint8_t expected;
    };
    // The results fit X = 1 + max(sum / 4, largest) / 25 MB + pngWork / 4000000, and a class of X
    // / 5 rounded up, at most 255. Eight streams of 25 MB give max(50, 25), so X = 3 and class 1;
    // one byte over 100 MB takes X just above 5, hence class 2.
    const Case cases[] = {
        {{}, 0, 1},                                              // X = 1
        {{mb25, mb25, mb25, mb25}, 0, 1},                       // 25 MB: X = 2
        {{100000000}, 0, 1},                                     // 100 MB: X = 5
        {{100000001}, 0, 2},                                     // just above 5 s
        {{mb25, mb25, mb25, mb25, mb25, mb25, mb25, mb25}, 0, 1}, // 50 MB: X = 3
        {{}, 4000000.0 * 100, 21},                               // X = 101
        {{}, 4000000.0 * 1e6, 255},                              // saturates
    };
    for (const Case& c : cases) {
        StreamSet layout;
        std::uint8_t id = 0;
        for (std::uint64_t size : c.sizes) {
            addRow(layout, id++, CoderId::Normal, size, Bytes{1});
        }
        layout.pngWork = c.pngWork;
        EXPECT_EQ(unpackTimeClass(layout), c.expected);
    }
}

TEST(ContainerBuilder, BestPayloadThatCannotBeProbedCountsLikeLzma2)
{
    StreamSet layout;
    // Counted by raw size like a Normal stream: 1 + 200 / 25 = 9, and 9 / 5 rounds up to 2.
    addRow(layout, PngPix24, CoderId::Paq, 200000000, Bytes{1, 2, 3}); // the probe refuses it
    EXPECT_EQ(unpackTimeClass(layout), 2);                   // X = 9
}

} // namespace

} // namespace dova
