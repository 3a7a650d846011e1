/*
 * Builds small folder trees on the real disk, walks them and compares the entries, the log lines
 * and the two success flags. The shared walk helper sorts entries and lines, so the tests can
 * index them whatever order the disk lists items in. Cases a disk cannot easily produce come from
 * file systems that forward to the real one and change the listing of chosen folders. The two
 * flags differ: a missing top folder clears both, while a problem deeper in the tree clears only
 * ok and the walk goes on.
 */
#include "input_walk_test_support.h"

#include "engine/input_walk.h"
#include "util/paths.h"

#include "support/fake_file_system.h"
#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dova {

namespace {

using inputwalktest::touch;
using inputwalktest::walk;
using inputwalktest::Walk;
using testsupport::widePath;

// The name is what the archive would store, with forward slashes and the given prefix; the path is
// where the file is found on disk.
void expectEntry(const InputEntry& entry, const std::string& name, const std::wstring& path, InputKind kind)
{
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.path, path);
    EXPECT_EQ(entry.kind, kind) << name;
}

// Each test gets its own tree: in/a.txt, in/sub/b.bin and the empty folders in/empty and
// in/sub/deeper. Since dir_ is declared before root_, it exists when the constructor derives root_
// from it.
class InputWalk : public ::testing::Test {
protected:
    InputWalk() : root_(widePath(dir_.path() / "in"))
    {
        std::filesystem::create_directories(dir_.path() / "in" / "empty");
        std::filesystem::create_directories(dir_.path() / "in" / "sub" / "deeper");
        touch(dir_.path() / "in" / "a.txt");
        touch(dir_.path() / "in" / "sub" / "b.bin");
    }
    std::wstring under(std::initializer_list<const wchar_t*> names) const
    {
        // Joins one name at a time, so under({L"sub", L"b.bin"}) gives the path of b.bin with the
        // platform's separator.
        std::wstring path = root_;
        for (const wchar_t* name : names) {
            path = joinPath(path, name);
        }
        return path;
    }

    testsupport::TempDir dir_;
    std::wstring root_;
};

TEST_F(InputWalk, FilesAtAnyDepthAndEmptyFoldersBecomeEntries)
{
    Walk w = walk(root_, "in");
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(w.ok);
    EXPECT_TRUE(w.lines.empty());
    // The folders in and in/sub give no entry because their contents already imply them; only
    // empty folders need one.
    ASSERT_EQ(w.entries.size(), 4u);
    expectEntry(w.entries[0], "in/a.txt", under({L"a.txt"}), InputKind::File);
    expectEntry(w.entries[1], "in/empty", under({L"empty"}), InputKind::Folder);
    expectEntry(w.entries[2], "in/sub/b.bin", under({L"sub", L"b.bin"}), InputKind::File);
    expectEntry(w.entries[3], "in/sub/deeper", under({L"sub", L"deeper"}), InputKind::Folder);
}

TEST_F(InputWalk, EmptyTopFolderIsOneFolderEntry)
{
    // With nothing below it, the top folder is stored under the bare prefix, without a slash.
    Walk w = walk(under({L"empty"}), "empty");
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.entries.size(), 1u);
    expectEntry(w.entries[0], "empty", under({L"empty"}), InputKind::Folder);
}

TEST_F(InputWalk, MissingTopFolderFailsTheWalk)
{
    // This path is never created, so listing the top folder itself fails.
    std::wstring absent = under({L"absent"});
    Walk w = walk(absent, "absent");
    EXPECT_FALSE(w.result);
    EXPECT_FALSE(w.ok);
    EXPECT_TRUE(w.entries.empty());
    ASSERT_EQ(w.lines.size(), 1u);
    EXPECT_EQ(w.lines[0], L"Cannot read folder " + displayPath(absent));
}

// Refuses to list chosen folders and adds an item whose name is not
// Unicode to others, the way a real disk can.
class ProblemFileSystem : public testsupport::ForwardingFileSystem {
public:
    bool listFolder(const std::wstring& path, std::vector<FolderItem>& items) override
    {
        if (std::find(unreadable.begin(), unreadable.end(), path) != unreadable.end()) {
            return false;
        }
        if (!ForwardingFileSystem::listFolder(path, items)) {
            return false;
        }
        if (std::find(badNames.begin(), badNames.end(), path) != badNames.end()) {
            // The last field is false to mark the name as not valid; the walk must refuse the item
            // although the text shown here could be stored.
            items.push_back({L"bad\xFFFD" L"name", ItemKind::File, false});
        }
        return true;
    }
    std::vector<std::wstring> unreadable;
    std::vector<std::wstring> badNames;
};

TEST_F(InputWalk, EveryProblemIsListedBeforeTheWalkFails)
{
    // The file inside must not show up anywhere, neither as an entry nor as a line of its own.
    std::filesystem::create_directories(dir_.path() / "in" / "locked");
    touch(dir_.path() / "in" / "locked" / "hidden.txt");
    ProblemFileSystem fs;
    // listFolder compares whole strings, so these paths need the same long form the walk passes to
    // it.
    fs.unreadable = {toLongPath(under({L"locked"}))};
    fs.badNames = {toLongPath(under({L"sub"})), toLongPath(under({L"empty"}))};
    // Declared after fs, so it is destroyed first and never refers to a file system that is gone.
    testsupport::ScopedFileSystem installed(fs);

    Walk w = walk(root_, "in");
    EXPECT_TRUE(w.result);
    EXPECT_FALSE(w.ok);
    // The line with the bad name does not say which folder it was in, so sub and empty give two
    // equal lines.
    std::vector<std::wstring> expectedLines = {
        L"Cannot read folder " + displayPath(under({L"locked"})),
        L"File name cannot be stored (invalid Unicode): bad\xFFFD" L"name",
        L"File name cannot be stored (invalid Unicode): bad\xFFFD" L"name",
    };
    EXPECT_EQ(w.lines, expectedLines);
    // The rest of the tree is still walked; a folder whose only item could
    // not be named counts as empty; the unreadable folder gives no entry.
    ASSERT_EQ(w.entries.size(), 4u);
    expectEntry(w.entries[0], "in/a.txt", under({L"a.txt"}), InputKind::File);
    expectEntry(w.entries[1], "in/empty", under({L"empty"}), InputKind::Folder);
    expectEntry(w.entries[2], "in/sub/b.bin", under({L"sub", L"b.bin"}), InputKind::File);
    expectEntry(w.entries[3], "in/sub/deeper", under({L"sub", L"deeper"}), InputKind::Folder);
}

// Listing kinds as the platform's listing reports them, on both builds.
class ExtraItemsFileSystem : public testsupport::ForwardingFileSystem {
public:
    bool listFolder(const std::wstring& path, std::vector<FolderItem>& items) override
    {
        if (!ForwardingFileSystem::listFolder(path, items)) {
            return false;
        }
        // The extra items follow the real ones and need not exist on disk.
        if (path == folder) {
            items.insert(items.end(), extra.begin(), extra.end());
        }
        return true;
    }
    std::wstring folder;
    std::vector<FolderItem> extra;
};

TEST_F(InputWalk, LinkFoldersAreNotedAndOtherItemsRefused)
{
    ExtraItemsFileSystem fs;
    fs.folder = toLongPath(under({L"empty"}));
    // The two kinds have different effects: the link is only noted, while the other item is what
    // clears ok.
    fs.extra = {{L"ln", ItemKind::LinkToFolder, true}, {L"fifo", ItemKind::Other, true}};
    testsupport::ScopedFileSystem installed(fs);

    Walk w = walk(root_, "in");
    EXPECT_TRUE(w.result);
    EXPECT_FALSE(w.ok);
    std::vector<std::wstring> expectedLines = {
        L"Cannot read " + displayPath(under({L"empty", L"fifo"})),
        L"Skipping link folder " + joinPath(displayPath(under({L"empty"})), L"ln"),
    };
    EXPECT_EQ(w.lines, expectedLines);
    // The folder has content now, none of it stored: no entry for it.
    ASSERT_EQ(w.entries.size(), 3u);
    EXPECT_EQ(w.entries[0].name, "in/a.txt");
    EXPECT_EQ(w.entries[1].name, "in/sub/b.bin");
    EXPECT_EQ(w.entries[2].name, "in/sub/deeper");
}

TEST_F(InputWalk, OnlyALinkFolderMeansNoEntryAndNoFailure)
{
    ExtraItemsFileSystem fs;
    fs.folder = toLongPath(under({L"empty"}));
    fs.extra = {{L"ln", ItemKind::LinkToFolder, true}};
    testsupport::ScopedFileSystem installed(fs);

    Walk w = walk(under({L"empty"}), "empty");
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(w.ok);
    // Only the count matters here; the text of the line is compared in the test above.
    EXPECT_EQ(w.lines.size(), 1u);
    EXPECT_TRUE(w.entries.empty());
}

TEST_F(InputWalk, NonAsciiNamesAreStoredAsUtf8)
{
    // These bytes are the UTF-8 form of U+00C4, which the expected wide path below writes as \xC4.
    std::filesystem::create_directories(dir_.path() / "in" / std::filesystem::u8path("\xC3\x84pfel"));
    touch(dir_.path() / "in" / std::filesystem::u8path("\xC3\x84pfel") / std::filesystem::u8path("\xF0\x9F\x98\x80.txt"));
    Walk w = walk(root_, "in");
    EXPECT_TRUE(w.ok);
    // The four entries of the fixture plus the new file; its folder is not empty and gives none.
    ASSERT_EQ(w.entries.size(), 5u);
    // Strings compare bytes as unsigned, so a name starting with 0xC3 sorts after the ASCII ones
    // and comes last. The file name goes through widePath because its character needs two units
    // where wchar_t has 16 bits.
    expectEntry(w.entries[4], "in/\xC3\x84pfel/\xF0\x9F\x98\x80.txt",
                under({L"\xC4pfel", std::wstring(widePath(std::filesystem::u8path("\xF0\x9F\x98\x80.txt"))).c_str()}), InputKind::File);
}

TEST(InputWalkDepth, DeepTreeIsWalked)
{
    testsupport::TempDir dir;
    std::filesystem::path path = dir.path() / "deep";
    std::string name = "deep";
    // Path and expected name grow together: two rounds give deep/d/d, and all 100 give a name of 4
    // + 200 = 204 characters.
    for (int i = 0; i < 100; ++i) {
        path /= "d";
        name += "/d";
    }
    std::filesystem::create_directories(path);
    Walk w = walk(widePath(dir.path() / "deep"), "deep");
    EXPECT_TRUE(w.ok);
    // The 100 folders above the innermost one each hold a folder, so only the last is empty and
    // stored.
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].name, name);
    EXPECT_EQ(w.entries[0].kind, InputKind::Folder);
}

} // namespace

} // namespace dova
