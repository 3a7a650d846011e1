/*
 * Packs a small tree in a temporary folder and checks the result, the last log line and what
 * remains on disk. Most failures are injected: a forwarding file system changes one operation,
 * such as an open or the rename, and is installed for a single pack. Log classes do the same for
 * stopping and progress. The rule behind many tests is that a failed pack removes its own files
 * and leaves those of others alone. The last tests call the entry checks, the choice between two
 * archives and the size limits directly.
 */
#include "engine/dova.h"
#include "engine/pack_engine.h"

#include "support/fake_file_system.h"
#include "testdata/game_files.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "util/paths.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace dova {

namespace {

using testsupport::RecordingLog;
using testsupport::TempDir;
using testsupport::widePath;

// Folders and files left in dir besides the given inputs folder.
std::vector<std::string> leftovers(const TempDir& dir)
{
    // The order of a directory listing is not fixed; callers expect no name or one, so the result
    // needs no sorting.
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = item.path().filename().string();
        if (name != "src") {
            names.push_back(name);
        }
    }
    return names;
}

bool endsWith(const std::wstring& path, const std::wstring& name)
{
    // The size test comes first because the subtraction would wrap for a path shorter than the
    // name. For sub/b.dat and b.dat the comparison starts at 9 - 5 = 4.
    return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
}

// The inputs live under src, the one name that leftovers ignores. The members build on each other
// from top to bottom, so dir must stay first and archive before temp. The suffix of temp has to
// match the one the packer uses.
struct PackFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path source = dir / "src";
    std::wstring archive = widePath(dir / "out.rkarc");
    std::wstring temp = archive + L".tmp";

    void SetUp() override
    {
        // Gives three things to store: a text of 10 bytes, 5000 bytes of pattern and an empty
        // folder.
        testsupport::writeTreeFile(source, "top/a.txt", "some text\n");
        testsupport::writeTreeFile(source, "top/sub/b.dat", testsupport::patternBytes(5000, 2));
        testsupport::makeTreeFolder(source, "top/hollow");
    }
    std::vector<std::wstring> inputs() const { return {widePath(source / "top")}; }

    // Packs the inputs with fs in place of the disk; the run must fail.
    // Returns its last line.
    std::wstring failingPackThrough(FileSystem& fs)
    {
        // The replacement lasts until this function returns, so later checks in the test see the
        // real disk.
        testsupport::ScopedFileSystem scope(fs);
        RecordingLog log;
        EXPECT_EQ(packArchive(inputs(), archive, PackMode::Normal, log), PackResult::Failed);
        return log.lastLine();
    }
};

TEST_F(PackFixture, ExistingArchiveOrTemporaryFileIsLeftUntouched)
{
    // One case for each of the two paths a pack writes to: the final name and the temporary one.
    struct Case {
        std::string name;
        std::wstring message;
    };
    const Case cases[] = {
        {"out.rkarc", L"The output file already exists and was left untouched: " + displayPath(archive)},
        {"out.rkarc.tmp", L"A leftover file is in the way: " + displayPath(temp)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeTreeFile(dir.path(), c.name, "not ours");
        RecordingLog log;
        EXPECT_EQ(packArchive(inputs(), archive, PackMode::Normal, log), PackResult::Failed);
        EXPECT_EQ(log.lastLine(), c.message);
        // Compares the content too, since a file that was truncated or rewritten would still be
        // present.
        EXPECT_EQ(testsupport::snapshotTree(dir.path()).at(c.name).bytes, Bytes({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'}));
        // The planted file is the only one left, so the refused run added nothing beside it.
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{c.name});
        // Without this the first file would still be there and decide the next case.
        std::filesystem::remove(dir / c.name);
    }
}

// A temporary file that appears after the checks, just before it is created:
// the run must not truncate it, write into it or delete it.
struct TempAppearsFileSystem : testsupport::ForwardingFileSystem {
    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        // The file is written before the call is passed on, so the exclusive creation meets an
        // existing file and has to fail.
        testsupport::writeTreeFile(std::filesystem::path(toUtf8(path)).parent_path(), "out.rkarc.tmp", "raced");
        return ForwardingFileSystem::createExclusive(path);
    }
};

TEST_F(PackFixture, TemporaryFileMadeByAnotherDuringTheRunIsNotTouched)
{
    TempAppearsFileSystem fs;
    // The late collision gives the same line as the check at the start of a run.
    EXPECT_EQ(failingPackThrough(fs), L"A leftover file is in the way: " + displayPath(temp));
    EXPECT_EQ(testsupport::snapshotTree(dir.path()).at("out.rkarc.tmp").bytes, Bytes({'r', 'a', 'c', 'e', 'd'}));
}

// An archive that appears just before the rename must not be replaced.
struct ArchiveAppearsFileSystem : testsupport::ForwardingFileSystem {
    std::wstring archive;
    bool renameNoReplace(const std::wstring& from, const std::wstring& to) override
    {
        // By now the temporary file is complete and only the final name is missing; the rename
        // must fail because the target exists.
        testsupport::writeTreeFile(std::filesystem::path(toUtf8(archive)).parent_path(), "out.rkarc", "someone else's");
        return ForwardingFileSystem::renameNoReplace(from, to);
    }
};

TEST_F(PackFixture, ArchiveMadeByAnotherBeforeTheRenameIsNotReplaced)
{
    ArchiveAppearsFileSystem fs;
    fs.archive = archive;
    EXPECT_EQ(failingPackThrough(fs), L"Cannot create the archive " + displayPath(archive));
    const auto tree = testsupport::snapshotTree(dir.path());
    const std::string expected = "someone else's";
    EXPECT_EQ(tree.at("out.rkarc").bytes, Bytes(expected.begin(), expected.end()));
    // The packer's temporary file is gone, while the other archive stays.
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{"out.rkarc"});
}

struct FullDiskFileSystem : testsupport::ForwardingFileSystem {
    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        auto inner = ForwardingFileSystem::createExclusive(path);
        // A failed creation is passed on as it is; only a file that was really made gets wrapped.
        if (!inner) {
            return inner;
        }
        return std::make_unique<testsupport::DiskFullFile>(std::move(inner), 40);
    }
};

TEST_F(PackFixture, FullDiskRemovesTheTemporaryFile)
{
    FullDiskFileSystem fs;
    // The line names the final archive, although the write that failed went to the temporary file.
    EXPECT_EQ(failingPackThrough(fs), L"Cannot write the archive " + displayPath(archive));
    EXPECT_TRUE(leftovers(dir).empty());
}

// A file that grows while it is read: its size says n bytes, but more follow.
class GrowingFile : public DiskFile {
public:
    bool size(std::uint64_t& bytes) override
    {
        // The first call on this object says 4 bytes, later ones say 8.
        bytes = calls_++ == 0 ? 4 : 8;
        return true;
    }
    bool read(void* data, std::size_t length, std::size_t& got) override
    {
        // Hands out 8 bytes in all, whatever the reported size. A first read with room for 16 gets
        // 8, and the next gets 0, which means the end.
        got = std::min<std::size_t>(length, 8 - offset_);
        std::fill_n(static_cast<std::uint8_t*>(data), got, std::uint8_t('g'));
        offset_ += got;
        return true;
    }
    // The object only stands in for a file opened for reading, so writing and flushing fail.
    bool write(const void*, std::size_t) override { return false; }
    bool flush() override { return false; }
    bool close() override { return true; }

private:
    int calls_ = 0;
    std::size_t offset_ = 0;
};

struct GrowingFileSystem : testsupport::ForwardingFileSystem {
    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override
    {
        if (endsWith(path, L"a.txt")) {
            // Each open returns a new object, so the size starts at 4 again and the data at its
            // first byte.
            return std::make_unique<GrowingFile>();
        }
        return ForwardingFileSystem::openRead(path);
    }
};

TEST_F(PackFixture, FileThatGrowsWhileReadFailsThePack)
{
    GrowingFileSystem fs;
    // The line is the one for a changed file, not for an unreadable one: the reads themselves
    // succeed.
    EXPECT_EQ(failingPackThrough(fs), L"A file changed while it was being packed: " + joinPath(widePath(source / "top"), L"a.txt"));
    EXPECT_TRUE(leftovers(dir).empty());
}

struct UnreadableFileSystem : testsupport::ForwardingFileSystem {
    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override
    {
        if (endsWith(path, L"b.dat")) {
            // A null file is how a failed open is reported; the folder listing still shows b.dat,
            // so the failure comes after the walk.
            return nullptr;
        }
        return ForwardingFileSystem::openRead(path);
    }
};

TEST_F(PackFixture, UnreadableFileFailsThePack)
{
    UnreadableFileSystem fs;
    EXPECT_EQ(failingPackThrough(fs), L"Cannot read " + joinPath(joinPath(widePath(source / "top"), L"sub"), L"b.dat"));
    EXPECT_TRUE(leftovers(dir).empty());
}

// Gives other bytes of the same size when a file is opened the second time,
// as if it was edited between the read phase and the plain-layout pass.
struct EditedFileSystem : testsupport::ForwardingFileSystem {
    std::mutex mutex;
    int opens = 0;
    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override
    {
        if (endsWith(path, L"a.txt")) {
            // Keeps the count right if files are opened from several threads.
            std::lock_guard<std::mutex> lock(mutex);
            if (++opens == 3) { // once for its size, once to read it, then the plain pass
                // Both texts are 10 bytes long, so comparing sizes cannot reveal the edit. It is
                // written before the open is passed on, so the third reader already gets the new
                // bytes.
                testsupport::writeTreeFile(std::filesystem::path(toUtf8(path)).parent_path(), "a.txt", "SOME TEXT\n");
            }
        }
        return ForwardingFileSystem::openRead(path);
    }
};

TEST_F(PackFixture, FileEditedBetweenThePassesFailsThePack)
{
    EditedFileSystem fs;
    // Relies on a.txt being opened exactly in the order counted above; if the packer opens files
    // more or less often, the number 3 has to change with it.
    EXPECT_EQ(failingPackThrough(fs), L"A file changed while it was being packed: " + joinPath(widePath(source / "top"), L"a.txt"));
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(PackFixture, BestWithoutPngPacksAsNormalWithOneNote)
{
    RecordingLog normalLog;
    ASSERT_EQ(packArchive(inputs(), archive, PackMode::Normal, normalLog), PackResult::Ok);
    const Bytes normal = testsupport::snapshotTree(dir.path()).at("out.rkarc").bytes;
    // The second pack uses the same path and would be refused if the first archive were still
    // there.
    std::filesystem::remove(dir / "out.rkarc");

    RecordingLog bestLog;
    ASSERT_EQ(packArchive(inputs(), archive, PackMode::Best, bestLog), PackResult::Ok);
    const auto lines = bestLog.lines();
    // The note must appear exactly once, neither missing nor repeated.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         L"Note: Best gives no extra saving for these files (no PNG textures) - packing as Normal."),
              1);
    // Whole archives are compared, so nothing in the file may depend on the requested mode or on
    // the time of the run.
    EXPECT_EQ(testsupport::snapshotTree(dir.path()).at("out.rkarc").bytes, normal);
}

TEST_F(PackFixture, MissingInputIsNamed)
{
    RecordingLog log;
    const std::wstring missing = widePath(dir / "nothing here");
    EXPECT_EQ(packArchive({missing}, archive, PackMode::Normal, log), PackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Cannot find " + missing);
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(PackFixture, TwoInputsFoldedToOneNameAreRefused)
{
    // Separate folders let both files exist even on a disk that ignores letter case. Each input is
    // stored under its own last name, so the two meet only in the archive.
    testsupport::writeTreeFile(source, "one/Readme.txt", "1");
    testsupport::writeTreeFile(source, "two/README.TXT", "2");
    RecordingLog log;
    EXPECT_EQ(packArchive({widePath(source / "one" / "Readme.txt"), widePath(source / "two" / "README.TXT")}, archive,
                          PackMode::Normal, log),
              PackResult::Failed);
    // The line names the later of the two inputs.
    EXPECT_EQ(log.lastLine(), L"Two inputs would be stored under the same name and neither was overwritten: README.TXT");
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(PackFixture, FileBesideAFolderOfTheSameFoldedNameIsRefused)
{
    testsupport::writeTreeFile(source, "one/Data", "file");
    // The folder is not empty and so is no entry itself; the clash is between the file Data and
    // the first part of data/inner.txt.
    testsupport::writeTreeFile(source, "two/data/inner.txt", "in a folder");
    RecordingLog log;
    EXPECT_EQ(packArchive({widePath(source / "one" / "Data"), widePath(source / "two" / "data")}, archive, PackMode::Normal, log), PackResult::Failed);
    EXPECT_EQ(log.lastLine(),
              L"A file and a folder would be stored under the same name (letter case is ignored on Windows): Data");
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(PackFixture, UnsafeNamesAreRefusedBeforeAnythingIsRead)
{
    // Covers device names with an extension and in lower case, a colon, a trailing dot, the parts
    // . and .., and a trailing space. Some bad parts are in the middle or at the end of a path, so
    // each part has to be checked, not just the first.
    const char* const names[] = {"CON.txt", "a:b", "x.", "a/./b", "../x", "top/nul.txt", "trailing /x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RecordingLog log;
        bool noPng = false;
        // No such file exists. If the packer opened it before checking the name, the last line
        // would be about reading.
        const std::vector<InputEntry> entries{{name, widePath(dir / "never read"), InputKind::File}};
        // Goes in below the folder walk, since several of these names could not be created on
        // every disk.
        EXPECT_EQ(packEntries(entries, archive, PackMode::Normal, log, noPng), PackResult::Failed);
        EXPECT_EQ(log.lastLine(),
                  L"This name cannot be stored safely (reserved name, trailing dot or space, or invalid character): " +
                      fromUtf8(name));
        EXPECT_TRUE(leftovers(dir).empty());
    }
}

TEST_F(PackFixture, DriveRootAndBareDriveLetterCannotBePacked)
{
    struct EverythingExists : testsupport::ForwardingFileSystem {
        // Claims that each path exists, so the refusal comes from the form of the input and not
        // from a missing drive, also on systems without drive letters.
        PathAttributes attributes(const std::wstring&) override { return {true, true}; }
    } fs;
    testsupport::ScopedFileSystem scope(fs);
    for (const std::wstring input : {L"C:", L"C:\\"}) {
        RecordingLog log;
        EXPECT_EQ(packArchive({input}, archive, PackMode::Normal, log), PackResult::Failed);
        EXPECT_EQ(log.lastLine(), L"Cannot pack " + input);
    }
}

TEST_F(PackFixture, StopAtAnyPointLeavesNothingBehind)
{
    // A full run first counts how often the packer asks whether to stop; the stop points below are
    // taken from that number.
    RecordingLog counting;
    ASSERT_EQ(packArchive(inputs(), archive, PackMode::Normal, counting), PackResult::Ok);
    const long long total = counting.checks();
    ASSERT_GT(total, 4);
    std::filesystem::remove(dir / "out.rkarc");

    // Holds the progress reached at each stop. A set keeps equal values once, so two members prove
    // that the stops fell at different stages.
    std::set<double> stoppedAfter;
    // The first four checks, three points spread over the run and the last two. With a total of 40
    // these are 0, 1, 2, 3, 10, 20, 30, 38 and 39.
    for (long long stopAt : {0LL, 1LL, 2LL, 3LL, total / 4, total / 2, (3 * total) / 4, total - 2, total - 1}) {
        SCOPED_TRACE(stopAt);
        RecordingLog log;
        log.stopAfterChecks = stopAt;
        const PackResult result = packArchive(inputs(), archive, PackMode::Normal, log);
        if (result == PackResult::Ok) {
            // Threads may ask less often in another run; then the run ends well.
            EXPECT_GE(stopAt, 4);
            // Clears the way for the next round, which would otherwise be refused because the
            // archive exists.
            std::filesystem::remove(dir / "out.rkarc");
        } else {
            EXPECT_EQ(log.lastLine(), L"Stopped.");
            // A stopped run must not have reported that it is finished.
            EXPECT_LT(log.lastProgress(), 1.0);
            stoppedAfter.insert(std::max(log.lastProgress(), 0.0));  // no progress yet counts as 0
        }
        EXPECT_TRUE(leftovers(dir).empty());
    }
    // The stops fell into more than one phase of the run.
    EXPECT_GE(stoppedAfter.size(), 2u);
}

// Keeps every progress value and whether the archive had its final name then.
class ProgressLog : public Log {
public:
    explicit ProgressLog(std::filesystem::path archive) : archive_(std::move(archive)) {}
    void line(const std::wstring&) override {}
    void progress(double fraction) override
    {
        // Progress may be reported from several threads, and the vector cannot take that without a
        // lock.
        std::lock_guard<std::mutex> lock(mutex_);
        values.push_back(fraction);
        if (fraction >= 1.0) {
            // Looks at the disk at the moment 1.0 is reported; after the pack returns it would be
            // too late to see the order of rename and report.
            archiveAtOne = std::filesystem::exists(archive_);
            tempAtOne = std::filesystem::exists(archive_.string() + ".tmp");
        }
    }
    std::vector<double> values;
    // Both flags start at the value that fails the test, so a run that never reports 1.0 cannot
    // pass by accident.
    bool archiveAtOne = false;
    bool tempAtOne = true;

private:
    std::filesystem::path archive_;
    std::mutex mutex_;
};

TEST_F(PackFixture, ProgressPassesReadingAndCodingAndEndsAfterTheRename)
{
    ProgressLog log(dir / "out.rkarc");
    ASSERT_EQ(packArchive(inputs(), archive, PackMode::Normal, log), PackResult::Ok);
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 1.0);
    // With the check before it, this means 1.0 is reported once and as the last value.
    EXPECT_EQ(std::count(log.values.begin(), log.values.end(), 1.0), 1);
    EXPECT_TRUE(log.archiveAtOne);
    EXPECT_FALSE(log.tempAtOne);
    // Reading fills the range up to 0.4 and coding the part above it; 0.4 itself counts as reading
    // and a starting 0 as neither.
    const bool readPhase = std::any_of(log.values.begin(), log.values.end(), [](double v) { return v > 0 && v <= 0.4; });
    const bool codingPhase = std::any_of(log.values.begin(), log.values.end(), [](double v) { return v > 0.4 && v < 1.0; });
    EXPECT_TRUE(readPhase);
    EXPECT_TRUE(codingPhase);
    // The final 1.0 is left out of the search. The largest value before it is 0.9, so the bar
    // stands there until the archive has its final name.
    EXPECT_DOUBLE_EQ(*std::max_element(log.values.begin(), log.values.end() - 1), 0.9);
}

// Stops as soon as the temporary archive exists, that is during verification.
class StopWhileVerifyingLog : public RecordingLog {
public:
    explicit StopWhileVerifyingLog(std::filesystem::path temp) : temp_(std::move(temp)) {}
    bool cancelled() override
    {
        // Once set, the answer stays true. The packer deletes the temporary file after a stop, and
        // asking the disk again would then take the stop back.
        if (!stopped_ && std::filesystem::exists(temp_)) {
            stopped_ = true;
        }
        return stopped_.load();
    }

private:
    std::filesystem::path temp_;
    // Atomic because worker threads may ask at the same time.
    std::atomic<bool> stopped_{false};
};

TEST_F(PackFixture, StopDuringVerificationAddsNoLineOfItsOwn)
{
    StopWhileVerifyingLog log(dir / "out.rkarc.tmp");
    EXPECT_EQ(packArchive(inputs(), archive, PackMode::Normal, log), PackResult::Failed);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // A stop also ends the verification early, but it must not be reported as a damaged archive.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"The archive failed its own verification and was deleted."), 0);
    // The stop may be reported once at most; no line at all is accepted too.
    EXPECT_LE(std::count(lines.begin(), lines.end(), L"Stopped."), 1);
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(PackFixture, TooManyEntriesAreRefusedBeforeReading)
{
    std::vector<InputEntry> entries;
    entries.reserve(1000001);
    // Exactly one entry over the limit. The names run from 0.f to 1000000.f and are all different
    // and valid, so no other check can refuse them first.
    for (int i = 0; i < 1000001; ++i) {
        std::string name = std::to_string(i);
        name.append(".f");
        entries.push_back({std::move(name), L"never read", InputKind::File});
    }
    RecordingLog log;
    bool noPng = false;
    EXPECT_EQ(packEntries(entries, archive, PackMode::Normal, log, noPng), PackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Too many files for one archive (the limit is 1,000,000).");
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST(PackChoice, SmallerWinsAndTiesFollowTheCoderClass)
{
    // Only the size and the byte at index 10 differ between these archives, so a size must be at
    // least 11.
    auto archiveOf = [](std::size_t size, std::uint8_t coderClass) {
        Bytes bytes(size, 0);
        bytes[10] = coderClass;
        return bytes;
    };
    struct Case {
        Bytes candidate;
        Bytes current;
        bool plain;
        bool wins;
    };
    // The smaller archive wins whatever its class. At equal size the lower class wins, and with
    // equal classes the candidate wins unless plain is set: 100 against 100, both class 1, is true
    // for plain false and false for plain true.
    const Case cases[] = {
        {archiveOf(99, 2), archiveOf(100, 1), false, true},
        {archiveOf(101, 1), archiveOf(100, 2), false, false},
        {archiveOf(100, 1), archiveOf(100, 1), false, true},
        {archiveOf(100, 1), archiveOf(100, 2), false, true},
        {archiveOf(100, 2), archiveOf(100, 1), false, false},
        {archiveOf(100, 1), archiveOf(100, 1), true, false},
        {archiveOf(100, 1), archiveOf(100, 2), true, true},
        {archiveOf(99, 1), archiveOf(100, 1), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replacesChoice(c.candidate, c.current, c.plain), c.wins);
    }
}

TEST(PackLimits, ReaderLimitsAreCheckedBeforeCoding)
{
    const std::uint64_t gib = 1ULL << 30;
    struct Case {
        std::vector<std::uint64_t> streams;
        std::uint64_t catalog;
        bool fits;
    };
    // Pairs on both sides of each limit, which itself is still allowed: 2 GiB for one stream, 8
    // GiB for all together and 256 MiB for the catalog. In the fourth case no stream is too large,
    // so only the extra byte in the sum makes it fail.
    const Case cases[] = {
        {{2 * gib}, 100, true},
        {{2 * gib + 1}, 100, false},
        {{2 * gib, 2 * gib, 2 * gib, 2 * gib}, 100, true},
        {{2 * gib, 2 * gib, 2 * gib, 2 * gib, 1}, 100, false},
        {{1}, 256ULL << 20, true},
        {{1}, (256ULL << 20) + 1, false},
    };
    for (const Case& c : cases) {
        // The braces set all 18 sizes to zero, so the streams a case does not name add nothing to
        // the sum.
        std::array<std::uint64_t, 18> sizes{};
        std::copy(c.streams.begin(), c.streams.end(), sizes.begin());
        EXPECT_EQ(fitsReaderLimits(sizes, c.catalog), c.fits);
    }
}

} // namespace

} // namespace dova
