/*
 * Covers what POSIX file systems add: symbolic links, fifos, device nodes and names that are not
 * UTF-8. Trees are set up with std::filesystem and mkfifo, so the setup does not lean on the code
 * under test, which is then called through realFileSystem. Removing a tree must treat a link as an
 * entry of its own and leave its target alone, whereas attributes looks through a link to a
 * folder. The last test drives an output tree through create, write, close and flush, then ends it
 * in two ways.
 */
#include "util/file_system.h"
#include "util/files.h"
#include "util/utf.h"

#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace dova {

namespace {

using testsupport::widePath;

void touch(const std::filesystem::path& path)
{
    // The temporary stream closes at the end of the statement, so the file is complete when touch
    // returns.
    std::ofstream(path) << "x";
}

TEST(FileSystemPosix, ReadingAFifoFailsAtOnce)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // A blocking open of a fifo waits for a writer. None comes here, so such an open would hang
    // the test instead of failing it.
    EXPECT_FALSE(realFileSystem().openRead(widePath(dir / "pipe")));
    Bytes out;
    EXPECT_FALSE(readWholeFile(widePath(dir / "pipe"), out));
    // Reading /dev/null normally succeeds with no bytes, so it has to be refused for what it is.
    EXPECT_FALSE(readWholeFile(L"/dev/null", out));
}

TEST(FileSystemPosix, ListingTellsLinksFifosAndInvalidNamesApart)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "top" / "folder");
    std::filesystem::create_directories(dir / "elsewhere");
    touch(dir / "top" / "file");
    // The byte 0xFF cannot occur in UTF-8. The listing must still show the entry, with U+FFFD in
    // its place and nameIsUnicode false.
    touch(dir / "top" / "bad\xFF");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "top" / "folder-link");
    std::filesystem::create_symlink(dir / "top" / "file", dir / "top" / "file-link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "top" / "dangling");
    ASSERT_EQ(::mkfifo((dir / "top" / "pipe").c_str(), 0600), 0);

    std::vector<FolderItem> items;
    ASSERT_TRUE(realFileSystem().listFolder(widePath(dir / "top"), items));
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    struct Expected {
        const wchar_t* name;
        ItemKind kind;
        bool unicode;
    };
    // In the order the sort produces, where "file" comes before "file-link". A link to a file
    // counts as a File, but a link to a folder has its own kind, so callers can tell it from a
    // real folder.
    const Expected expected[] = {
        {L"bad\xFFFD", ItemKind::File, false},     {L"dangling", ItemKind::BrokenLink, true},
        {L"file", ItemKind::File, true},           {L"file-link", ItemKind::File, true},
        {L"folder", ItemKind::Folder, true},       {L"folder-link", ItemKind::LinkToFolder, true},
        {L"pipe", ItemKind::Other, true},
    };
    // Must be an ASSERT, as the loop indexes expected by the size of items.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, expected[i].name);
        EXPECT_EQ(items[i].kind, expected[i].kind) << i;
        EXPECT_EQ(items[i].nameIsUnicode, expected[i].unicode) << i;
    }
}

TEST(FileSystemPosix, RemoveTreeRemovesLinksNotWhatTheyPointTo)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "keep" / "inner");
    touch(dir / "keep" / "inner" / "precious");
    std::filesystem::create_directories(dir / "tree" / "a");
    touch(dir / "tree" / "a" / "f");
    // A removal that followed this link would delete "precious" outside the tree.
    std::filesystem::create_directory_symlink(dir / "keep", dir / "tree" / "a" / "to-keep");
    std::filesystem::create_symlink(dir / "keep" / "inner" / "precious", dir / "tree" / "to-file");
    ASSERT_EQ(::mkfifo((dir / "tree" / "pipe").c_str(), 0600), 0);

    EXPECT_TRUE(realFileSystem().removeTree(widePath(dir / "tree")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tree")));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep" / "inner" / "precious"));
}

TEST(FileSystemPosix, RemoveTreeRefusesALinkAsItsRoot)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "keep");
    touch(dir / "keep" / "f");
    std::filesystem::create_directory_symlink(dir / "keep", dir / "link");
    // Refused even though the link leads to a folder, and the folder's contents must survive.
    EXPECT_FALSE(realFileSystem().removeTree(widePath(dir / "link")));
    EXPECT_TRUE(std::filesystem::exists(dir / "keep" / "f"));
}

TEST(FileSystemPosix, AttributesOfLinks)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    std::filesystem::create_directory_symlink(dir / "folder", dir / "link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    PathAttributes link = realFileSystem().attributes(widePath(dir / "link"));
    EXPECT_TRUE(link.exists);
    EXPECT_TRUE(link.isFolder);
    // A dangling link still exists here, unlike with std::filesystem::exists, which follows it and
    // finds nothing. The name is taken all the same.
    PathAttributes dangling = realFileSystem().attributes(widePath(dir / "dangling"));
    EXPECT_TRUE(dangling.exists);
    EXPECT_FALSE(dangling.isFolder);
}

TEST(FileSystemPosix, CreateExclusiveDoesNotWriteThroughALink)
{
    testsupport::TempDir dir;
    // The target does not exist, so an open that followed the link would create it. That is why
    // its absence is checked as well as the null result.
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(realFileSystem().createExclusive(widePath(dir / "link")));
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(FileSystemPosix, FlushesStartedEarlyEndBeforeTheTreeFinishesOrLetsGo)
{
    testsupport::TempDir dir;
    for (const bool finishing : {true, false}) {
        // Each pass has its own root, so the second does not meet the files of the first.
        const std::filesystem::path root = dir / (finishing ? "finished" : "released");
        std::unique_ptr<OutputTree> tree = realFileSystem().createOutputTree(widePath(root));
        ASSERT_TRUE(tree);
        for (const char* name : {"a", "b", "c"}) {
            std::unique_ptr<DiskFile> file;
            ASSERT_EQ(tree->createFile(0, fromUtf8(name), file), CreateOutcome::Created);
            // The one-letter name is also the content, so a file that is empty or swapped with
            // another is noticed below.
            EXPECT_TRUE(file->write(name, 1));
            EXPECT_TRUE(file->close());
            tree->startFlush();  // whether or not the last one has ended
        }
        if (finishing) {
            EXPECT_TRUE(tree->finish(nullptr));
        } else {
            tree->release();
        }
        // The tree is destroyed before reading back, so the files must be complete without it,
        // after release as well as after finish.
        tree.reset();
        for (const char* name : {"a", "b", "c"}) {
            std::ifstream in(root / name);
            std::string text;
            in >> text;
            EXPECT_EQ(text, name);
        }
    }
}

} // namespace

} // namespace dova
