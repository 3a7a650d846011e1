/*
 * Checks the sinks that receive unpacked entries, along with the helpers for folder chains, tree
 * removal and printable names. The DiskSink tests write real files and look at the disk and the
 * log; some put a counting file system underneath to see write sizes and to make writes or flushes
 * fail. Files are flushed in the background, so a flush error may surface only in a later file
 * call or in settle, which has to be called before flush counts are read. The NameSink tests feed
 * names alone and expect a refusal when two entries fold to one name.
 */
#include "unpack_test_support.h"

#include "engine/disk_sink.h"
#include "engine/display_name.h"
#include "engine/folder_tree.h"
#include "engine/name_sink.h"
#include "support/fake_file_system.h"
#include "util/paths.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace dova {

using namespace unpacktest;

namespace {

// The tests complete this with the entry's name and "). Nothing was written." before comparing.
const std::wstring kDiskCollision = L"The archive is damaged: two of its names are the same file on this disk (";
const std::wstring kNameCollision =
    L"Two names in this archive would be the same file on a Windows disk (they differ only in case): ";

// Hands the text to the sink as raw bytes. The default of one byte lets tests that care only about
// names leave out the content.
bool sinkFile(Sink& sink, const std::string& name, const std::string& text = "x")
{
    return sink.file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(DiskSink, NamesDifferingInCaseShareOneFolder)
{
    testsupport::TempDir dir;
    RecordingLog log;
    DiskSink sink(widePath(dir / "root"), log);
    ASSERT_TRUE(sinkFile(sink, "A/x", "one"));
    ASSERT_TRUE(sinkFile(sink, "a/y", "two"));
    // The first spelling wins: "a/y" goes into the folder already made as "A". The listing below
    // proves it on a case-sensitive disk, where a second folder "a" could otherwise appear.
    EXPECT_EQ(readBytes(dir / "root" / "A" / "x"), textBytes("one"));
    EXPECT_EQ(readBytes(dir / "root" / "A" / "y"), textBytes("two"));
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir / "root")) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"A"});
}

TEST(DiskSink, RootIsCreatedOnceAndMustBeNew)
{
    testsupport::TempDir dir;
    RecordingLog log;
    std::filesystem::create_directory(dir / "taken");
    DiskSink taken(widePath(dir / "taken"), log);
    EXPECT_FALSE(taken.ensureRoot());
    EXPECT_EQ(log.lastLine(), L"Cannot create the output folder.");

    // Missing parents are created too. The second ensureRoot succeeds because this sink made the
    // folder itself, whereas a folder that was there beforehand is refused.
    DiskSink deep(widePath(dir / "p" / "q" / "root"), log);
    EXPECT_TRUE(deep.ensureRoot());
    EXPECT_TRUE(deep.ensureRoot());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p" / "q" / "root"));
}

TEST(DiskSink, EntryWhoseFoldedNameIsTakenIsACollision)
{
    struct Case {
        std::string first;
        bool firstIsFolder;
        std::string file;  // written after first
    };
    const Case cases[] = {
        {"Data", true, "data"},           // a file where a folder is
        {"Notes", false, "notes/a.txt"},  // a folder below a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        RecordingLog log;
        DiskSink sink(widePath(dir / "root"), log);
        ASSERT_TRUE(c.firstIsFolder ? sink.folder(c.first) : sinkFile(sink, c.first));
        EXPECT_FALSE(sinkFile(sink, c.file));
        // The message carries the full name of the file being written, even where only its folder
        // part clashes: "notes/a.txt", not "notes".
        EXPECT_EQ(log.lastLine(), kDiskCollision + fromUtf8(c.file) + L"). Nothing was written.");
    }
}

TEST(DiskSink, PathThatAlreadyExistsOnDiskIsACollisionNotAWriteFailure)
{
    testsupport::TempDir dir;
    RecordingLog log;
    DiskSink sink(widePath(dir / "root"), log);
    // The root has to exist before the test can plant foreign entries in it, and the sink insists
    // on making it itself.
    ASSERT_TRUE(sink.ensureRoot());
    // Something the sink did not make, as when the disk equates two names
    // that case folding keeps apart.
    writeBytes(dir / "root" / "there", textBytes("old"));
    std::filesystem::create_directory(dir / "root" / "dir");
    // The sink has not seen this name, so its own record of names cannot catch the clash; only the
    // attempt to create the file on disk does. The old content must survive it.
    EXPECT_FALSE(sinkFile(sink, "there"));
    EXPECT_EQ(log.lastLine(), kDiskCollision + L"there). Nothing was written.");
    EXPECT_FALSE(sinkFile(sink, "dir"));
    EXPECT_EQ(log.lastLine(), kDiskCollision + L"dir). Nothing was written.");
    // A folder the sink did not make is refused even though a folder is what was asked for.
    EXPECT_FALSE(sink.folder("dir"));
    EXPECT_EQ(readBytes(dir / "root" / "there"), textBytes("old"));
}

// Counts writes and can fail them like a full disk.
class CountingFileSystem : public testsupport::ForwardingFileSystem {
public:
    // Wraps each opened file so that its writes and flushes pass through the counters. A failed
    // open is handed on as null, without a wrapper.
    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        auto inner = ForwardingFileSystem::createExclusive(path);
        if (!inner) {
            return inner;
        }
        // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
        // is taken as the name.
        std::wstring base = path.substr(path.find_last_of(pathSeparator()) + 1);
        bool failFlush = std::find(failFlushOf.begin(), failFlushOf.end(), base) != failFlushOf.end();
        return std::make_unique<Counted>(std::move(inner), *this, failFlush);
    }
    // One entry per write call, refused writes included. It has no lock, so it must not be touched
    // by several threads at once.
    std::vector<std::size_t> writes;
    std::atomic<int> flushes = 0;  // flushes run on the sink's workers
    // Bytes that may still be written. The default is the largest 64-bit number, which in practice
    // means no limit.
    std::uint64_t room = ~std::uint64_t{0};
    // Names (the last path component) whose flush fails; set before writing.
    std::vector<std::wstring> failFlushOf;

private:
    struct Counted : DiskFile {
        // Keeps a reference to the file system, which must outlive its files. The tests therefore
        // declare it before the sink, since locals are destroyed in reverse order.
        Counted(std::unique_ptr<DiskFile> inner, CountingFileSystem& owner, bool failFlush)
            : inner(std::move(inner)), owner(owner), failFlush(failFlush)
        {
        }
        bool size(std::uint64_t& bytes) override { return inner->size(bytes); }
        bool read(void* d, std::size_t l, std::size_t& g) override { return inner->read(d, l, g); }
        bool write(const void* d, std::size_t l) override
        {
            owner.writes.push_back(l);
            // A write that does not fit fails as a whole: nothing is written and the room stays as
            // it was.
            if (l > owner.room) {
                return false;
            }
            owner.room -= l;
            return inner->write(d, l);
        }
        bool flush() override
        {
            ++owner.flushes;
            // The real flush runs first, so a planned failure changes only the reported result.
            return inner->flush() && !failFlush;
        }
        bool close() override { return inner->close(); }
        std::unique_ptr<DiskFile> inner;
        CountingFileSystem& owner;
        bool failFlush;
    };
};

TEST(DiskSink, LargeFilesAreWrittenIn16MiBPiecesAndEmptyOnesWithoutAWrite)
{
    testsupport::TempDir dir;
    RecordingLog log;
    CountingFileSystem fs;
    // Must be in place before the sink opens files, or they would bypass the counters.
    testsupport::ScopedFileSystem scoped(fs);
    DiskSink sink(widePath(dir / "root"), log);
    Bytes big(40u << 20, 7);
    ASSERT_TRUE(sink.file("big.bin", big.data(), big.size()));
    EXPECT_EQ(fs.writes, (std::vector<std::size_t>{16u << 20, 16u << 20, 8u << 20}));
    // Cleared so that the next check sees only the writes for zero.bin.
    fs.writes.clear();
    ASSERT_TRUE(sink.file("zero.bin", big.data(), 0));
    EXPECT_TRUE(fs.writes.empty());
    // Waits for the background flushes; without it the count below could still be too low. The
    // empty file is flushed as well, which makes two.
    ASSERT_TRUE(sink.settle());
    EXPECT_EQ(fs.flushes, 2);
    EXPECT_EQ(std::filesystem::file_size(dir / "root" / "zero.bin"), 0u);
}

TEST(DiskSink, FullDiskIsReportedWithTheName)
{
    testsupport::TempDir dir;
    RecordingLog log;
    CountingFileSystem fs;
    fs.room = 10;
    testsupport::ScopedFileSystem scoped(fs);
    DiskSink sink(widePath(dir / "root"), log);
    // The text has 19 bytes and there is room for 10, so its single write is refused. The message
    // names the whole path within the archive.
    EXPECT_FALSE(sinkFile(sink, "sub/full.bin", "more than ten bytes"));
    EXPECT_EQ(log.lastLine(), L"Cannot write sub/full.bin (disk full or access denied?).");
}

TEST(DiskSink, FailedFlushIsReportedOnceBySettleWithTheFirstFailingName)
{
    testsupport::TempDir dir;
    RecordingLog log;
    CountingFileSystem fs;
    fs.failFlushOf = {L"b.bin", L"d.bin"};
    testsupport::ScopedFileSystem scoped(fs);
    DiskSink sink(widePath(dir / "root"), log);
    // Flushes finish in the background, so a later file may already see the
    // failure; up to then every file is written.
    for (const char* name : {"a.bin", "sub/b.bin", "c.bin", "d.bin"}) {
        if (!sinkFile(sink, name)) {
            break;
        }
    }
    EXPECT_FALSE(sink.settle());
    // The failure sticks: a second settle fails again but adds no second line to the log.
    EXPECT_FALSE(sink.settle());
    // The name must be the first failing one in the order of writing, even if the flush of d.bin
    // happens to fail sooner.
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{L"Cannot write sub/b.bin (disk full or access denied?)."});
    // After a failed flush the sink turns away further files, and does so without another message.
    EXPECT_FALSE(sinkFile(sink, "e.bin"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(DiskSink, FailedFlushFailsTheUnpackAndLeavesNothing)
{
    CountingFileSystem fs;
    fs.failFlushOf = {L"a.txt"};
    testsupport::ScopedFileSystem scoped(fs);
    RecordingLog log;
    UnpackRun run = unpackBytes(testsupport::buildArchive(baseArchive()), log);
    EXPECT_EQ(run.result, UnpackResult::Failed);
    // A single line is expected: the unpack must not add a message of its own to the sink's.
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{L"Cannot write a.txt (disk full or access denied?)."});
    EXPECT_FALSE(run.outputExists);
    EXPECT_FALSE(run.partialExists);
}

TEST(DiskSink, EveryFileIsFlushedBeforeTheUnpackSucceeds)
{
    CountingFileSystem fs;
    testsupport::ScopedFileSystem scoped(fs);
    RecordingLog log;
    UnpackRun run = unpackBytes(testsupport::buildArchive(baseArchive()), log);
    EXPECT_EQ(run.result, UnpackResult::Ok);
    EXPECT_TRUE(run.outputExists);
    // The base archive holds two files, a.txt and dir/b.bin; its empty folder adds no flush.
    EXPECT_EQ(fs.flushes, 2);
}

TEST(NameSink, FileAndFolderOfOneFoldedNameCollideInEitherOrder)
{
    // The first pair spells out its type because the element type of the list is deduced from it;
    // a bare pair of braces gives the compiler nothing to go by.
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"A", "a/x"}, {"a/x", "A"}}) {
        SCOPED_TRACE(first);
        RecordingLog log;
        NameSink sink(log);
        ASSERT_TRUE(sinkFile(sink, first));
        EXPECT_FALSE(sinkFile(sink, second));
        EXPECT_EQ(log.lastLine(), kNameCollision + fromUtf8(second));
    }
    {
        RecordingLog log;
        NameSink sink(log);
        ASSERT_TRUE(sink.folder("Dir"));
        EXPECT_FALSE(sinkFile(sink, "DIR"));
        // The sink stays usable after a refusal, so the opposite order can be tried on the same
        // one.
        ASSERT_TRUE(sinkFile(sink, "file"));
        EXPECT_FALSE(sink.folder("FILE"));
    }
}

TEST(NameSink, TwoFilesDifferingOnlyInCaseCollideAndFoldersMayRepeat)
{
    RecordingLog log;
    NameSink sink(log);
    ASSERT_TRUE(sinkFile(sink, "Read.me"));
    EXPECT_FALSE(sinkFile(sink, "READ.ME"));
    EXPECT_EQ(log.lastLine(), kNameCollision + L"READ.ME");
    EXPECT_TRUE(sink.folder("x/y"));
    EXPECT_TRUE(sink.folder("X/Y"));
    // The parent "x/Y" folds to a folder that is already known, which is no clash for a file below
    // it.
    EXPECT_TRUE(sinkFile(sink, "x/Y/z"));
}

TEST(FolderTree, TreesAreRemovedWithoutFollowingLinks)
{
    testsupport::TempDir dir;
    std::filesystem::path keep = dir / "keep";
    std::filesystem::create_directory(keep);
    writeBytes(keep / "precious.txt", textBytes("stay"));
    std::filesystem::path root = dir / "tree";
    std::filesystem::path p = root;
    std::filesystem::create_directory(p);
    for (int depth = 0; depth < 40; ++depth) {
        p /= "d";
        std::filesystem::create_directory(p);
    }
    writeBytes(p / "leaf.txt", textBytes("leaf"));
    std::error_code ec;
    // Creating a link may be forbidden, on Windows for instance without the needed right. The
    // error is ignored, and the test then covers just the deep tree and the read-only file.
    std::filesystem::create_directory_symlink(keep, root / "link", ec);
    // Windows does not delete a read-only file until that attribute is cleared, so the removal has
    // to cope with it.
    std::filesystem::permissions(p / "leaf.txt", std::filesystem::perms::owner_read);
    removeFolderTree(widePath(root));
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(readBytes(keep / "precious.txt"), textBytes("stay"));
}

TEST(FolderTree, CreateFolderChainMakesEveryMissingLevel)
{
    testsupport::TempDir dir;
    EXPECT_TRUE(createFolderChain(widePath(dir / "a" / "b" / "c")));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
    // A chain that already exists counts as success, but a file at the final path does not.
    EXPECT_TRUE(createFolderChain(widePath(dir / "a" / "b" / "c")));
    writeBytes(dir / "file", textBytes("x"));
    EXPECT_FALSE(createFolderChain(widePath(dir / "file")));
}

TEST(DisplayName, ControlCharactersAreShownAsEscapes)
{
    EXPECT_EQ(displayName("a\x1b[31mb\r\nc"), L"a\\x1B[31mb\\x0D\\x0Ac");
    // C2 9B is the UTF-8 form of the control character U+009B. It is shown by its code point, as
    // one escape and not one per byte, while the printable é stays as it is.
    EXPECT_EQ(displayName("caf\xC3\xA9 \xC2\x9B"), L"caf\u00E9 \\x9B");
    EXPECT_EQ(displayName("plain/name.txt"), L"plain/name.txt");
}

} // namespace

} // namespace dova
