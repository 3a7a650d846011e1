// PNG files through the whole road: split at pack, stored as Png records,
// rebuilt at unpack in PNG worker children (this test program is its own
// worker), in chunks; and how a chunk's failures reach the user.
#include "engine/dova.h"
#include "engine/png_chunks.h"
#include "engine/read_classify.h"
#include "splitters/stream_set.h"
#include "png/png_split.h"
#include "support/png_builder.h"
#include "support/recording_log.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "tools/archive_records.h"
#include "util/files.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <thread>

namespace dova {
namespace {

using testsupport::PngSpec;
using testsupport::RecordingLog;
using testsupport::widePath;

const std::wstring kTookTooLong = L"Unpacking took too long on this PC and was stopped (it is far slower than RKFL "
                                  L"Dova planned for). Nothing was written.";
// Expected both for a child that reports failure and for one that sends too much: the user gets
// the same line for either.
const std::wstring kNotRebuilt = L"The archive is damaged: a file in it could not be rebuilt. Nothing was written.";

// A folder of PNGs of many kinds, one of them RGBA with constant alpha.
void writePngFolder(const std::filesystem::path& root)
{
    std::vector<PngSpec> specs;
    // The five colour types that PNG defines. Width and seed follow the type, so type 3 gives a
    // picture 33 wide with seed 4, and the files differ in shape as well as in format.
    for (std::uint8_t type : {0, 2, 3, 4, 6}) {
        PngSpec spec;
        spec.colorType = type;
        spec.width = 30 + type;
        spec.height = 20;
        spec.seed = type + 1;
        specs.push_back(spec);
    }
    PngSpec constantAlpha;
    constantAlpha.colorType = 6;
    constantAlpha.constantAlpha = true;
    constantAlpha.width = 64;
    constantAlpha.height = 48;
    specs.push_back(constantAlpha);
    PngSpec interlaced;
    interlaced.interlaced = true;
    specs.push_back(interlaced);
    // Joins several oddities in one file: 16-bit samples, image data cut into small pieces, and
    // three extra trailing bytes that the rebuild has to bring back too.
    PngSpec deep;
    deep.bitDepth = 16;
    deep.idatPiece = 100;
    deep.trailing = {1, 2, 3};
    specs.push_back(deep);
    // Five colour types and three special pictures make t0.png to t7.png, the eight that the pack
    // test counts. Adding a spec means changing that count.
    for (std::size_t k = 0; k < specs.size(); ++k)
        testsupport::writeTreeFile(root, "textures/t" + std::to_string(k) + ".png", testsupport::buildPng(specs[k]));
    testsupport::writeTreeFile(root, "textures/readme.txt", std::string("not a picture\n"));
}

// Uses EXPECT because ASSERT needs a function that returns void. After a failure the listing may
// be empty or partial, so callers should check what they look up in it.
ArchiveListing listing(const std::filesystem::path& archive)
{
    Bytes bytes;
    EXPECT_TRUE(readWholeFile(widePath(archive), bytes));
    ArchiveListing out;
    std::string error;
    EXPECT_TRUE(listArchiveRecords(bytes, out, error)) << error;
    return out;
}

std::uint64_t streamBytes(const ArchiveListing& list, std::uint8_t id)
{
    std::uint64_t total = 0;
    for (const StreamEntry& s : list.streams)
        total += s.id == id ? s.rawSize : 0;
    return total;
}

TEST(PngPack, NormalAndBestStorePngRecordsAndUnpackIdentical)
{
    testsupport::TempDir dir;
    writePngFolder(dir / "in");
    for (PackMode mode : {PackMode::Normal, PackMode::Best}) {
        const bool normal = mode == PackMode::Normal;
        SCOPED_TRACE(normal ? "Normal" : "Best");
        const auto archive = dir / (normal ? "normal.rkarc" : "best.rkarc");
        RecordingLog log;
        ASSERT_EQ(packArchive({widePath(dir / "in")}, widePath(archive), mode, log), PackResult::Ok);
        const ArchiveListing list = listing(archive);
        // Counted so that the type check in the loop cannot pass merely because the listing held
        // no PNG at all.
        std::size_t pngs = 0;
        for (const ListedEntry& entry : list.entries) {
            if (!entry.isFolder && entry.file.name.ends_with(".png")) {
                EXPECT_EQ(entry.file.type, Png) << entry.file.name;
                ++pngs;
            }
        }
        EXPECT_EQ(pngs, 8u);
        const auto out = dir / (normal ? "normal-out" : "best-out");
        RecordingLog unpackLog;
        ASSERT_EQ(unpackArchive(widePath(archive), widePath(out), unpackLog), UnpackResult::Ok)
            << toUtf8(unpackLog.lastLine());
        // Compares the two trees outside the macro, which then sees just a bool and does not try
        // to print the trees' contents.
        EXPECT_TRUE(testsupport::snapshotTree(out / "in") == testsupport::snapshotTree(dir / "in"));
    }
}

// Best splits an RGBA image with constant alpha into the unfiltered form,
// three channels per pixel for PngPix24; Normal keeps it filtered, four
// channels and the row filters in the pixels.
TEST(PngPack, ClassifyPlacesConstantAlphaRgbaByMode)
{
    PngSpec spec;
    spec.colorType = 6;
    spec.constantAlpha = true;
    spec.width = 64;
    spec.height = 48;
    const Bytes png = testsupport::buildPng(spec);
    FileParts best;
    // The upper-case extension also shows that the name is matched without regard to case.
    classifyFile("A.PNG", png, PackMode::Best, true, best);
    EXPECT_EQ(best.type, Png);
    EXPECT_EQ(best.pixelStream, PngPix24);
    EXPECT_EQ(best.png.unfiltered, 1);
    // Bit 3 stands for the fourth channel, alpha: 1 << 3 = 8.
    EXPECT_EQ(best.png.constantMask, 8);
    // 64 x 48 x 3 = 9216 bytes: the constant alpha is dropped from the pixels and there are no
    // filter bytes among them.
    EXPECT_EQ(best.png.pixels.size(), 64u * 48 * 3);
    // Best's own layout keeps that form: three bytes a pixel in PngPix24,
    // as 24-bit image rows.
    StreamSet primary;
    Bytes entry;
    bool ok = true;
    scatterFileParts(best, entry, primary, false, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(primary.streams[PngPix24], best.png.pixels);
    ASSERT_EQ(primary.segments[PngPix24].size(), 1u);
    EXPECT_EQ(primary.segments[PngPix24][0].kind, SegmentKind::Rgb24);
    EXPECT_EQ(primary.segments[PngPix24][0].rowBytes, 64u * 3);
    // One filter byte for each of the 48 rows, kept in a stream of its own since the pixels no
    // longer carry them.
    EXPECT_EQ(primary.streams[PngFilters].size(), 48u);
    FileParts normal;
    classifyFile("A.PNG", png, PackMode::Normal, true, normal);
    EXPECT_EQ(normal.type, Png);
    EXPECT_EQ(normal.pixelStream, PngPix32);
    EXPECT_EQ(normal.png.unfiltered, 0);
    // Each row is a filter byte and 64 x 4 channel bytes, 257 in all, so 48 rows give 12336 bytes.
    EXPECT_EQ(normal.png.pixels.size(), 48u * (64 * 4 + 1));
    // Not a PNG after all: stored whole.
    Bytes broken = png;
    // Twelve bytes are a whole empty IEND chunk: four of length, four of type, no data and four of
    // CRC. Without it the picture data is intact but the file has no proper end.
    broken.resize(broken.size() - 12);
    FileParts plain;
    classifyFile("B.PNG", broken, PackMode::Best, true, plain);
    EXPECT_EQ(plain.type, Plain);
    EXPECT_EQ(plain.data, broken);
}

// Over 96 MiB inflated: no worker child may be given it, so it stays whole.
TEST(PngPack, PngAboveTheChildCeilingIsStoredWhole)
{
    // 5600 rows of 18001 bytes are 100,805,600 bytes, just above 96 MiB (100,663,296). Smaller
    // dimensions could slip under the ceiling and the test would lose its point.
    const std::uint32_t width = 6000, height = 5600;  // 100.8 MB of RGB rows
    // All zeros means filter type 0 and black pixels in every row, which zlib shrinks to a small
    // file: it is the inflated size that must refuse it, not the size on disk.
    Bytes rows(static_cast<std::size_t>(height) * (3 * width + 1), 0);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes z(size);
    // size goes in as the room in z and comes back as the bytes used, hence the resize that
    // follows; without it the IDAT chunk would end in unused buffer.
    ASSERT_EQ(compress2(z.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
    z.resize(size);
    Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The thirteen bytes of IHDR: width and height, filled in below, then bit depth 8, colour type
    // 2 (RGB), and zeros for compression, filter and no interlacing.
    Bytes ihdr = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
    // PNG stores numbers with the high byte first: 6000 is 0x1770 and becomes 00 00 17 70.
    for (int k = 0; k < 4; ++k) {
        ihdr[k] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
        ihdr[4 + k] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
    }
    testsupport::appendPngChunk(png, "IHDR", ihdr);
    testsupport::appendPngChunk(png, "IDAT", z);
    testsupport::appendPngChunk(png, "IEND", {});
    PngParts parts;
    // Asks the splitter directly first; the pack below then shows that its refusal ends in a plain
    // record and not in a failed pack.
    EXPECT_FALSE(trySplitPng(png, parts, false));

    testsupport::TempDir dir;
    testsupport::writeTreeFile(dir / "in", "huge.png", png);
    RecordingLog log;
    ASSERT_EQ(packArchive({widePath(dir / "in")}, widePath(dir / "a.rkarc"), PackMode::Normal, log), PackResult::Ok);
    const ArchiveListing list = listing(dir / "a.rkarc");
    const ListedEntry* entry = findListedEntry(list, "in/huge.png");
    // ASSERT, because the pointer is dereferenced next.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->file.type, Plain);
}

// Items over the split parts of built PNGs, as the reader makes them.
struct PngItems {
    // The items hold raw pointers into parts, and pointers holds addresses inside items, so these
    // vectors must not be resized after the constructor, nor the struct copied.
    std::vector<Bytes> files;
    std::vector<PngParts> parts;
    std::vector<RebuildItem> items;
    std::vector<RebuildItem*> pointers;

    explicit PngItems(std::size_t count)
    {
        // Sized before the loop: growing the vectors inside it could move the elements and leave
        // the addresses already taken dangling.
        files.resize(count);
        parts.resize(count);
        items.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            PngSpec spec;
            // Widths run from 2 to 6 and heights from 1 to 3, so k = 7 gives 4 x 2. Tiny pictures
            // keep hundreds of items quick, and the seed makes their content depend on k.
            spec.width = 2 + k % 5;
            spec.height = 1 + k % 3;
            spec.colorType = 6;
            spec.seed = static_cast<std::uint32_t>(k);
            files[k] = testsupport::buildPng(spec);
            // The flag alternates, so a chunk of several items mixes pictures split both ways.
            EXPECT_TRUE(splitPng(files[k], parts[k], k % 2 == 0));
            RebuildItem& item = items[k];
            const PngParts& p = parts[k];
            item.type = Png;
            item.size = files[k].size();
            item.png = p;
            // The order is skeleton, filters, pixels, recipe. The slices point into parts[k] and
            // copy nothing, so parts has to outlive the rebuild.
            const Bytes* slices[4] = {&p.skeleton, &p.filters, &p.pixels, &p.recipe};
            for (int s = 0; s < 4; ++s)
                item.slices[s] = {slices[s]->data(), slices[s]->size()};
            item.sliceCount = 4;
            item.memoryEstimate = 3 * item.size;
            pointers.push_back(&item);
        }
    }
};

TEST(PngChunks, Planning)
{
    PngItems one(1);
    const std::vector<PngChunk> single = planPngChunks(one.pointers, 12);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].items.size(), 1u);
    // The need is the parts themselves, four times the largest single estimate and a fixed 256 MiB
    // (268435456 bytes). The estimates of the other items do not add to it.
    EXPECT_EQ(pngChunkNeed(single[0]), single[0].partBytes + 4 * single[0].largestEstimate + 268435456);

    // One more than the 512 items a chunk may hold, so a single chunk cannot be enough.
    PngItems many(513);
    const std::vector<PngChunk> chunks = planPngChunks(many.pointers, 12);
    EXPECT_GE(chunks.size(), 2u);
    std::size_t total = 0;
    for (const PngChunk& chunk : chunks) {
        EXPECT_LE(chunk.items.size(), 512u);
        total += chunk.items.size();
    }
    // With the limit above, this shows that splitting into chunks neither drops an item nor plans
    // one twice.
    EXPECT_EQ(total, 513u);
    // Copies each chunk because the list is const and joinPngChunk takes a chunk it may change.
    // The copy still points at the same items, so the results are found in many.items below.
    for (PngChunk chunk : chunks) {
        ASSERT_EQ(joinPngChunk(chunk), ChildResult::Ok);
    }
    for (std::size_t k = 0; k < many.items.size(); ++k) {
        EXPECT_TRUE(many.items[k].done);
        EXPECT_EQ(many.items[k].output, many.files[k]) << k;
    }
}

TEST(PngChunks, MemberGoesIntoItsPlace)
{
    PngItems items(2);
    // Five guard bytes of 0xEE on either side of the member's place, to show a write that starts
    // too early or runs too long.
    Bytes pod(items.files[1].size() + 10, 0xEE);
    // Has to be set before the chunk is joined. An item with out set is rebuilt right there and
    // its own output stays empty; the other item of the same chunk still gets an output of its
    // own.
    items.items[1].out = pod.data() + 5;
    std::vector<PngChunk> chunks = planPngChunks(items.pointers, 4);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(joinPngChunk(chunks[0]), ChildResult::Ok);
    EXPECT_EQ(items.items[0].output, items.files[0]);
    EXPECT_TRUE(items.items[1].output.empty());
    EXPECT_TRUE(std::equal(items.files[1].begin(), items.files[1].end(), pod.begin() + 5));
    EXPECT_EQ(pod[4], 0xEE);
    EXPECT_EQ(pod[5 + items.files[1].size()], 0xEE);
}

TEST(PngChunks, MisbehavingChildren)
{
    struct Case {
        const char* behaviour;
        ChildResult result;
    };
    const Case cases[] = {
        {"status0", ChildResult::Failed},  // the right length, but status 0
        {"flood", ChildResult::Failed},    // more than the replies may hold: stopped
        {"sleep", ChildResult::TimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // The child reads its behaviour from the environment, so the variable must be set before
        // the chunk is planned and joined, and it lasts for one case.
        testsupport::ScopedEnv env("DOVA_TEST_PNG_WORKER", c.behaviour);
        // Only the sleeper meets the watchdog, however slow a start is.
        setPngWatchdogMargin(c.result == ChildResult::TimedOut ? 0.3 : 30);
        // New items for each case, so that done starts out false and no earlier result can hide a
        // failure.
        PngItems items(3);
        std::vector<PngChunk> chunks = planPngChunks(items.pointers, 4);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(joinPngChunk(chunks[0]), c.result);
        for (const RebuildItem& item : items.items)
            EXPECT_FALSE(item.done);
    }
    // The margin is a global setting, so it is put back for the tests that run after this one.
    setPngWatchdogMargin(30);
}

// Packs while no worker behaviour is set, so a test creates this first and its ScopedEnv
// afterwards. dir is declared before archive and is destroyed after it.
struct PackedPngs {
    testsupport::TempDir dir;
    std::filesystem::path archive;
    PackedPngs()
    {
        writePngFolder(dir / "in");
        archive = dir / "a.rkarc";
        RecordingLog log;
        // EXPECT, as ASSERT cannot be used in a constructor.
        EXPECT_EQ(packArchive({widePath(dir / "in")}, widePath(archive), PackMode::Normal, log), PackResult::Ok);
    }
};

TEST(PngUnpack, FailingChunksGiveTheirMessages)
{
    PackedPngs packed;
    struct Case {
        const char* behaviour;
        std::wstring message;
    };
    const Case cases[] = {{"status0", kNotRebuilt}, {"flood", kNotRebuilt}, {"sleep", kTookTooLong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        testsupport::ScopedEnv env("DOVA_TEST_PNG_WORKER", c.behaviour);
        // The expected message picks the margin: 0.3 for the sleeper, which has to run out of
        // time, and 30 for the others, so that a slow start is not mistaken for a hang.
        setPngWatchdogMargin(c.message == kTookTooLong ? 0.3 : 30);
        RecordingLog log;
        const auto out = packed.dir / (std::string("out-") + c.behaviour);
        EXPECT_EQ(unpackArchive(widePath(packed.archive), widePath(out), log), UnpackResult::Failed);
        EXPECT_EQ(log.lastLine(), c.message);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out.string() + ".partial"));
    }
    setPngWatchdogMargin(30);
}

TEST(PngUnpack, StopDuringTheRebuildLeavesNothing)
{
    PackedPngs packed;
    // The sleeping child keeps the rebuild busy until the stop arrives. This needs a watchdog
    // margin well above the half second below, which is why the tests that lower it put it back to
    // 30.
    testsupport::ScopedEnv env("DOVA_TEST_PNG_WORKER", "sleep");
    RecordingLog log;
    // The thread holds log by reference, so it must be joined before log goes out of scope; it is
    // also joined before the log is read.
    std::thread stopper([&log] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        log.stop = true;
    });
    const auto out = packed.dir / "out";
    EXPECT_EQ(unpackArchive(widePath(packed.archive), widePath(out), log), UnpackResult::Failed);
    stopper.join();
    // This line, and not the one about taking too long, shows that the user's stop ended the
    // unpack and not the watchdog.
    EXPECT_EQ(log.lastLine(), L"Stopped.");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out.string() + ".partial"));
}

} // namespace
} // namespace dova
