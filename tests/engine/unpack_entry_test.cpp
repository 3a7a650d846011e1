// The unpack entry: output checks, stops at every point, the rename that
// never replaces, clean-up after failures, and progress.

#include "unpack_test_support.h"

#include "engine/dova.h"
#include "support/fake_file_system.h"
#include "testdata/game_files.h"
#include "util/paths.h"

#include <gtest/gtest.h>

#include <functional>

namespace dova {

using testsupport::CraftArchive;
using namespace unpacktest;

namespace {

// dir comes first because members are initialised in declaration order and the three paths below
// are built from it. The unpack works under partial until the final rename to out, so a test has
// to look at both names.
struct Workspace {
    testsupport::TempDir dir;
    std::filesystem::path archive = dir / "in.rkarc";
    std::filesystem::path out = dir / "out";
    std::filesystem::path partial = dir / "out.partial";

    explicit Workspace(const Bytes& bytes) { writeBytes(archive, bytes); }
    UnpackResult unpack(Log& log) { return unpackArchive(widePath(archive), widePath(out), log); }
    bool nothingLeft() const { return !std::filesystem::exists(out) && !std::filesystem::exists(partial); }
};

// Runs a hook when a file of a given name is created.
class HookFileSystem : public testsupport::ForwardingFileSystem {
public:
    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        auto file = ForwardingFileSystem::createExclusive(path);
        // The hook runs once the real creation has returned, so a stop, a new folder or a throw
        // from it hits an unpack that already has a file on the disk to clean up. It is called for
        // a null file too.
        if (onCreate) {
            onCreate(path);
        }
        return file;
    }
    bool renameNoReplace(const std::wstring& from, const std::wstring& to) override
    {
        // The disk is not touched here, so the finished tree still has its partial name and the
        // caller has to remove it.
        if (failRename) {
            return false;
        }
        return ForwardingFileSystem::renameNoReplace(from, to);
    }
    std::function<void(const std::wstring&)> onCreate;
    bool failRename = false;
};

// The sizes are compared first because the unsigned subtraction would wrap for a text shorter than
// the tail. For dir/b.bin and b.bin the comparison starts at 9 - 5 = 4.
bool endsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Either name being taken must end the run. The kept mine.txt shows that the folder was not
// emptied or replaced, and the check of the other name shows that the refusal left no second
// folder behind.
TEST(UnpackEntry, FolderInTheWayIsRefusedAndLeftAlone)
{
    struct Case {
        bool partial;  // the leftover folder, else the output folder itself
        std::wstring message;
    };
    const Case cases[] = {
        {false, L"The output folder already exists: "},
        {true, L"A leftover folder is in the way: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partial);
        Workspace w(testsupport::buildArchive(baseArchive()));
        const std::filesystem::path& inTheWay = c.partial ? w.partial : w.out;
        const std::filesystem::path& other = c.partial ? w.out : w.partial;
        std::filesystem::create_directory(inTheWay);
        writeBytes(inTheWay / "mine.txt", textBytes("keep"));
        RecordingLog log;
        EXPECT_EQ(w.unpack(log), UnpackResult::Failed);
        EXPECT_EQ(log.lastLine(), c.message + displayPath(widePath(inTheWay)));
        EXPECT_EQ(readBytes(inTheWay / "mine.txt"), textBytes("keep"));
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

TEST(UnpackEntry, MissingArchiveCannotBeRead)
{
    testsupport::TempDir dir;
    RecordingLog log;
    std::wstring archive = widePath(dir / "absent.rkarc");
    EXPECT_EQ(unpackArchive(archive, widePath(dir / "out"), log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Cannot read the archive " + displayPath(archive));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.partial"));
}

// Each round lets the unpack ask cancelled() one more time before the answer turns to true: with 0
// the first question stops it, with 5 the sixth. The rounds end at the first Ok, so every earlier
// stopping point has been tried by then. The 40 extra files add work for the stop to interrupt.
TEST(UnpackEntry, StopAtAnyPointSaysStoppedAndLeavesNothing)
{
    CraftArchive a = baseArchive();
    for (int k = 0; k < 40; ++k) {
        a.file("many/f" + std::to_string(k) + ".txt", textBytes("file " + std::to_string(k)), 6);
    }
    Bytes bytes = testsupport::buildArchive(a);
    bool finished = false;
    // The bound of 400 keeps the loop finite. If the job asks more questions than the rounds can
    // reach, finished stays false and the last check fails.
    for (long checks = 0; checks < 400 && !finished; ++checks) {
        Workspace w(bytes);
        RecordingLog log;
        log.stopAfterChecks = checks;
        const UnpackResult result = w.unpack(log);
        if (result == UnpackResult::Ok) {
            finished = true;  // the stop came after the job's last question
            EXPECT_TRUE(std::filesystem::exists(w.out / "a.txt"));
            continue;
        }
        EXPECT_EQ(log.lastLine(), L"Stopped.") << "after " << checks << " checks";
        EXPECT_TRUE(w.nothingLeft()) << "after " << checks << " checks";
    }
    EXPECT_TRUE(finished);
}

// baseArchive puts dir/b.bin last, so the stop is raised when no further file is left to create.
// The unpack must still ask once more before the rename, or it would report Ok. The flag stays
// set, so it does not matter which later question sees it.
TEST(UnpackEntry, StopAfterTheLastFileWasWrittenStillFails)
{
    Workspace w(testsupport::buildArchive(baseArchive()));
    RecordingLog log;
    HookFileSystem fs;
    fs.onCreate = [&log](const std::wstring& path) {
        if (endsWith(path, L"b.bin")) {
            log.stop = true;
        }
    };
    testsupport::ScopedFileSystem scoped(fs);
    EXPECT_EQ(w.unpack(log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Stopped.");
    EXPECT_TRUE(w.nothingLeft());
}

TEST(UnpackEntry, RenameNeverReplacesAFolderThatAppearedMeanwhile)
{
    Workspace w(testsupport::buildArchive(baseArchive()));
    RecordingLog log;
    HookFileSystem fs;
    // The folder appears after the unpack has found the output name free, so just the rename can
    // notice it. It is left empty on purpose: a plain POSIX rename replaces an empty folder
    // without an error. Later files call the hook again, and the error_code overload keeps a
    // failure there from throwing, which would lead to a different last line.
    fs.onCreate = [&w](const std::wstring&) {
        std::error_code ec;
        std::filesystem::create_directory(w.out, ec);
    };
    testsupport::ScopedFileSystem scoped(fs);
    EXPECT_EQ(w.unpack(log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Cannot rename the finished folder to " + displayPath(widePath(w.out)));
    EXPECT_TRUE(std::filesystem::is_directory(w.out));
    EXPECT_TRUE(std::filesystem::is_empty(w.out));
    EXPECT_FALSE(std::filesystem::exists(w.partial));
}

// Here the output name is free and the rename itself fails, so neither folder may remain, unlike
// the test above where the folder of the other party has to stay.
TEST(UnpackEntry, FailedRenameRemovesThePartialFolder)
{
    Workspace w(testsupport::buildArchive(baseArchive()));
    RecordingLog log;
    HookFileSystem fs;
    fs.failRename = true;
    testsupport::ScopedFileSystem scoped(fs);
    EXPECT_EQ(w.unpack(log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Cannot rename the finished folder to " + displayPath(widePath(w.out)));
    EXPECT_TRUE(w.nothingLeft());
}

TEST(UnpackEntry, UnexpectedErrorIsWordedAndCleanedUp)
{
    Workspace w(testsupport::buildArchive(baseArchive()));
    RecordingLog log;
    HookFileSystem fs;
    // The exception leaves createExclusive in the middle of the unpack. It has to become a result
    // and a log line instead of reaching the test, and the file just created has to go as well.
    fs.onCreate = [](const std::wstring&) { throw std::runtime_error("boom"); };
    testsupport::ScopedFileSystem scoped(fs);
    EXPECT_EQ(w.unpack(log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"Out of memory or an unexpected error while unpacking. Nothing was left behind.");
    EXPECT_TRUE(w.nothingLeft());
}

// ESC ] 0 ; up to BEL is the terminal sequence that sets a window title, so printing the name raw
// would act on the terminal. The two control bytes come out as \x1B and \x07 while the printable
// characters between them stay as they are.
TEST(UnpackEntry, NamesWithControlCharactersAreShownEscaped)
{
    CraftArchive a;
    a.file("ok/\x1b]0;owned\x07.txt", textBytes("x"));
    Workspace w(testsupport::buildArchive(a));
    RecordingLog log;
    EXPECT_EQ(w.unpack(log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"The archive contains an unsafe path and was refused: ok/\\x1B]0;owned\\x07.txt");
    EXPECT_TRUE(w.nothingLeft());
}

// Both format versions are run with six files of 2 MiB, 12 MiB in all, so that there is enough
// work to report on.
TEST(UnpackProgress, OnlyRisesAndStaysBelowOne)
{
    for (std::uint16_t version : {1, 2}) {
        CraftArchive a;
        a.version = version;
        a.unpackTimeClass = version == 1 ? 0 : 3;
        for (int k = 0; k < 6; ++k) {
            Bytes data = testsupport::patternBytes(2u << 20, static_cast<std::uint32_t>(k));
            std::string name = "f";
            name += std::to_string(k);
            name += ".bin";
            a.file(name, data);
        }
        Workspace w(testsupport::buildArchive(a));
        RecordingLog log;
        ASSERT_EQ(w.unpack(log), UnpackResult::Ok);
        const auto fractions = log.fractions();
        ASSERT_FALSE(fractions.empty());
        for (std::size_t k = 0; k < fractions.size(); ++k) {
            EXPECT_GT(fractions[k], 0.0);
            EXPECT_LT(fractions[k], 1.0);
            if (k > 0) {
                // The comparison is strict, so a repeated value fails as well as a falling one.
                // The first value has no predecessor and is skipped.
                EXPECT_GT(fractions[k], fractions[k - 1]);
            }
        }
    }
}

} // namespace

} // namespace dova
