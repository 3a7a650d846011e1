/*
 * Checks how an input file is typed, split and read before packing. detectFileType picks a type
 * from name and bytes, classifyFile then splits the content or keeps it whole, and
 * readInputsWorker does this for a list of entries on threads that share one ReadContext. Errors
 * meet in a FirstError, which keeps the first message and aborts the memory budget. The
 * readInputFile tests cover a whole file, a missing one and one that ends early.
 */
#include "engine/read_classify.h"

#include "splitters/bin_splitter.h"
#include "splitters/tga_splitter.h"
#include "support/fake_file_system.h"
#include "testdata/game_files.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "util/paths.h"

#include <gtest/gtest.h>

#include <thread>

namespace dova {

namespace {

using testsupport::patternBytes;

const Bytes kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// With extra = 0 the result is the bare prefix, which the tests use as the shortest content that
// still matches a signature.
Bytes withPrefix(const Bytes& prefix, std::size_t extra)
{
    Bytes bytes = prefix;
    const Bytes tail = patternBytes(extra, 5);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(DetectFileType, ByNameAndContent)
{
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes pod = testsupport::simplePod({{"a.txt", Bytes{'a'}}});
    struct Case {
        const char* name;
        Bytes data;
        std::uint8_t type;
    };
    // The rows pin down which evidence counts. A PNG signature wins under any name, even over
    // .BIN, while the name IMAGE.PNG alone gives Plain. JPEG and POD need both the extension and
    // matching content, and two bytes of a JPEG start are too few. TXT, TGA and BIN go by the name
    // alone at this stage.
    const Case cases[] = {
        {"IMAGE.PNG", patternBytes(20, 1), Plain},
        {"DATA.BIN", withPrefix(kPngSignature, 10), Png},
        {"X", withPrefix(kPngSignature, 0), Png},
        {"A.B", patternBytes(4, 1), Plain},
        {"PHOTO.JPEG", patternBytes(10, 1), Plain},
        {"PHOTO.JPEG", jpeg, Jpeg},
        {".JPG", jpeg, Jpeg},
        {"PHOTO.JPG", Bytes{0xFF, 0xD8}, Plain},
        {"README.TXT", patternBytes(10, 1), Txt},
        {"WALL.TGA", patternBytes(10, 1), Tga},
        {"CAR.BIN", patternBytes(10, 1), BinWhole},
        {"GAME.POD", pod, Pod},
        {"GAME.POD", patternBytes(10, 1), Plain},
        {"OTHER.DAT", patternBytes(10, 1), Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectFileType(c.name, c.data), c.type);
    }
}

// Detection and classification can differ: A.TGA is detected as Tga by its name, but these 30
// bytes do not split as an image, so it ends as Plain. In each row the data must come back
// unchanged, with nothing moved into split parts.
TEST(ClassifyFile, WholeTypesKeepTheirBytes)
{
    struct Case {
        const char* name;
        Bytes data;
        std::uint8_t type;
    };
    const Case cases[] = {
        {"A.TXT", patternBytes(100, 1), Txt},
        {"A.JPG", withPrefix(Bytes{0xFF, 0xD8, 0xFF}, 20), Jpeg},
        {"A.DAT", patternBytes(100, 2), Plain},
        // PNGs are stored whole for now, as plain files.
        {"A.PNG", withPrefix(kPngSignature, 100), Plain},
        // A model file whose split fails stays a model file.
        {"A.BIN", patternBytes(101, 3), BinWhole},
        {"A.TGA", patternBytes(30, 3), Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileParts parts;
        classifyFile(c.name, c.data, PackMode::Normal, true, parts);
        EXPECT_EQ(parts.type, c.type);
        EXPECT_EQ(parts.size, c.data.size());
        EXPECT_EQ(parts.data, c.data);
    }
}

TEST(ClassifyFile, TgaAndModelFilesSplit)
{
    // The pixel count must match the dimensions: 8 x 4 = 32.
    const Bytes tga = testsupport::buildTga(
        testsupport::TgaSpec{.width = 8, .height = 4, .pixels = testsupport::tgaTestPixels(32, 3, 1)});
    FileParts tgaParts;
    classifyFile("WALL.TGA", tga, PackMode::Normal, true, tgaParts);
    EXPECT_EQ(tgaParts.type, Tga);
    // After a split the bytes live in the tga or bin member and data stays empty, so the join is
    // what proves that nothing was lost.
    EXPECT_TRUE(tgaParts.data.empty());
    EXPECT_EQ(joinTga(tgaParts.tga), tga);

    const Bytes model = testsupport::sampleBinModel();
    FileParts binParts;
    classifyFile("CAR.BIN", model, PackMode::Normal, true, binParts);
    EXPECT_EQ(binParts.type, BinSplit);
    EXPECT_TRUE(binParts.data.empty());
    EXPECT_EQ(joinBinModel(binParts.bin), model);
}

TEST(ClassifyFile, PodMembersAreClassifiedAndNestedPodsStayWhole)
{
    const Bytes inner = testsupport::simplePod({{"x.txt", Bytes{'x'}}});
    const Bytes tga = testsupport::buildTga(
        testsupport::TgaSpec{.width = 4, .height = 3, .pixels = testsupport::tgaTestPixels(12, 3, 2)});
    // The members cover a nested archive, a file that splits, a text and an empty file. Results
    // are expected in the same order, and the lower-case extensions still select the types.
    const Bytes pod = testsupport::simplePod(
        {{"inner.pod", inner}, {"tex.tga", tga}, {"notes.txt", Bytes{'n'}}, {"empty.dat", Bytes()}});
    FileParts parts;
    classifyFile("GAME.POD", pod, PackMode::Normal, true, parts);
    ASSERT_EQ(parts.type, Pod);
    EXPECT_EQ(parts.size, pod.size());
    EXPECT_EQ(parts.podSize, pod.size());
    // Must be an ASSERT, since the lines below index up to members[3].
    ASSERT_EQ(parts.members.size(), 4u);
    EXPECT_EQ(parts.members[0].type, Plain);
    EXPECT_EQ(parts.members[0].data, inner);
    EXPECT_EQ(parts.members[1].type, Tga);
    EXPECT_EQ(parts.members[2].type, Txt);
    EXPECT_EQ(parts.members[3].type, Plain);
    EXPECT_EQ(parts.members[3].size, 0u);

    // The fourth argument decides whether a POD may be opened. With false the same bytes that are
    // a valid archive stay one Plain file, which is also how inner.pod ended up above.
    FileParts nested;
    classifyFile("INNER.POD", inner, PackMode::Normal, false, nested);
    EXPECT_EQ(nested.type, Plain);
    EXPECT_EQ(nested.data, inner);
}

TEST(FirstError, KeepsTheFirstMessageAndAbortsTheBudget)
{
    // One byte would fit into a budget of 10, so the refusal at the end can come only from the
    // abort, not from a lack of room.
    MemoryBudget budget(10);
    FirstError error;
    error.budget = &budget;
    reportFirstError(error, L"first");
    reportFirstError(error, L"second");
    EXPECT_EQ(error.message, L"first");
    EXPECT_TRUE(error.stop);
    EXPECT_FALSE(budget.acquire(1).granted());
}

TEST(ReadInputsWorker, ReadsHashesAndClassifiesAllButFoldersAndPods)
{
    testsupport::TempDir dir;
    testsupport::writeTreeFile(dir.path(), "a.txt", "hello");
    testsupport::writeTreeFile(dir.path(), "b.pod", testsupport::simplePod({{"x", Bytes{'x'}}}));
    // No folder "c" is created on disk. The run must still end without an error, which shows that
    // a folder entry is not opened as a file.
    const std::vector<InputEntry> entries{
        {"a.txt", testsupport::widePath(dir / "a.txt"), InputKind::File},
        {"b.pod", testsupport::widePath(dir / "b.pod"), InputKind::File},
        {"c", testsupport::widePath(dir / "c"), InputKind::Folder},
    };
    testsupport::RecordingLog log;
    SafeLog safeLog(log);
    FirstError error;
    MemoryBudget budget(1 << 20);
    error.budget = &budget;
    // Results are stored by entry index, so infos needs one slot for each entry before the workers
    // start.
    std::vector<EntryInfo> infos(entries.size());
    ReadContext context(entries, safeLog, error, budget, infos, PackMode::Normal);
    // std::thread copies its arguments, so std::ref is needed for both workers to take entries
    // from the same context.
    std::thread one(readInputsWorker, std::ref(context));
    std::thread two(readInputsWorker, std::ref(context));
    one.join();
    two.join();
    EXPECT_FALSE(error.stop);
    // Of the three entries just a.txt is read here; the POD and the folder do not count as done.
    EXPECT_EQ(context.done.load(), 1u);
    EXPECT_EQ(infos[0].parts.type, Txt);
    EXPECT_EQ(infos[0].parts.size, 5u);
    EXPECT_NE(infos[0].sha256, Digest{});
    EXPECT_EQ(infos[1].parts.size, 0u); // POD files are left to the pack engine
    EXPECT_EQ(infos[2].sha256, Digest{});
    // Reading covers the first 0.4 of the progress range, and one of three entries was done: 0.4 *
    // 1 / 3.
    EXPECT_NEAR(log.lastProgress(), 0.4 / 3, 1e-12);
}

TEST(ReadInputsWorker, StopIsReportedAsTheFirstError)
{
    // The path does not exist, yet the message expected below is the one for a stop: the stop is
    // noticed before a failed open can be reported.
    const std::vector<InputEntry> entries{{"a.txt", L"/nowhere/a.txt", InputKind::File}};
    testsupport::RecordingLog log;
    log.stop = true;
    SafeLog safeLog(log);
    FirstError error;
    MemoryBudget budget(1 << 20);
    error.budget = &budget;
    std::vector<EntryInfo> infos(entries.size());
    ReadContext context(entries, safeLog, error, budget, infos, PackMode::Normal);
    readInputsWorker(context);
    EXPECT_TRUE(error.stop);
    EXPECT_EQ(error.message, L"Stopped.");
}

// A file whose bytes end before its size says.
class ShrinkingFile : public DiskFile {
public:
    // Promises 10 bytes, while read hands out 4 in total.
    bool size(std::uint64_t& bytes) override
    {
        bytes = 10;
        return true;
    }
    bool read(void* data, std::size_t length, std::size_t& got) override
    {
        // A first read of 10 bytes gets min(10, 4 - 0) = 4, the next gets 0 and still returns
        // true, which means end of file rather than a read error. The inner min keeps the unsigned
        // subtraction from wrapping.
        got = std::min<std::size_t>(length, 4 - std::min<std::size_t>(4, offset_));
        std::fill_n(static_cast<std::uint8_t*>(data), got, std::uint8_t('s'));
        offset_ += got;
        return true;
    }
    bool write(const void*, std::size_t) override { return false; }
    bool flush() override { return false; }
    bool close() override { return true; }

private:
    std::size_t offset_ = 0;
};

TEST(ReadInputFile, AFileThatEndsEarlyCountsAsChanged)
{
    struct Fs : testsupport::ForwardingFileSystem {
        // Each open returns a new object, so its offset starts at 0 whatever path is asked for.
        std::unique_ptr<DiskFile> openRead(const std::wstring&) override { return std::make_unique<ShrinkingFile>(); }
    } fs;
    // Declared after fs, so the override ends before the object it points to is destroyed.
    testsupport::ScopedFileSystem scope(fs);
    Bytes bytes;
    EXPECT_EQ(readInputFile(L"whatever", bytes), ReadOutcome::Changed);
    // The 4 bytes that did arrive must not be left behind as if they were the file.
    EXPECT_TRUE(bytes.empty());
}

TEST(ReadInputFile, ReadsAWholeFile)
{
    testsupport::TempDir dir;
    const Bytes data = patternBytes(70000, 9);
    testsupport::writeTreeFile(dir.path(), "f.dat", data);
    Bytes bytes;
    EXPECT_EQ(readInputFile(toLongPath(testsupport::widePath(dir / "f.dat")), bytes), ReadOutcome::Ok);
    EXPECT_EQ(bytes, data);
    // A file that cannot be opened is Failed, as opposed to Changed for one that opens and then
    // ends early.
    EXPECT_EQ(readInputFile(toLongPath(testsupport::widePath(dir / "missing")), bytes), ReadOutcome::Failed);
}

} // namespace

} // namespace dova
