/*
 * Runs the FileSystem interface against the real disk, inside a temporary folder owned by the
 * fixture. Failure is reported as false or a null pointer, and creating or renaming onto a taken
 * name counts as failure. The whole-file helpers are used for setup and checks, and the last test
 * shows that reading goes through the instance chosen with setFileSystem. That choice is shared
 * state, so a test that changes it has to put it back.
 */
#include "util/file_system.h"
#include "util/files.h"
#include "util/paths.h"

#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dova {

namespace {

using testsupport::widePath;

class FileSystemTest : public ::testing::Test {
protected:
    // Gives the wide, long-path form of a name in the temporary folder, which is what the calls
    // under test are handed.
    std::wstring at(const std::string& name) { return toLongPath(widePath(dir_ / name)); }
    // Bound to the real instance, not to fileSystem(), so it keeps reaching the disk while another
    // instance is installed.
    FileSystem& fs = realFileSystem();

private:
    // GoogleTest makes a new fixture object for each test, so each has its own TempDir.
    testsupport::TempDir dir_;
};

TEST_F(FileSystemTest, CreateExclusiveRefusesAnExistingName)
{
    std::unique_ptr<DiskFile> file = fs.createExclusive(at("a"));
    ASSERT_TRUE(file);
    const char text[] = "hello";
    EXPECT_TRUE(file->write(text, 5));
    EXPECT_TRUE(file->flush());
    EXPECT_TRUE(file->close());
    EXPECT_FALSE(fs.createExclusive(at("a")));

    std::unique_ptr<DiskFile> reader = fs.openRead(at("a"));
    ASSERT_TRUE(reader);
    std::uint64_t size = 0;
    ASSERT_TRUE(reader->size(size));
    EXPECT_EQ(size, 5u);
    char buffer[16];
    std::size_t got = 0;
    ASSERT_TRUE(reader->read(buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "hello");
    // The end of the file is a successful read of 0 bytes. Callers have to look at got, not at the
    // return value, to know when to stop.
    ASSERT_TRUE(reader->read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
}

TEST_F(FileSystemTest, RenameNeverReplaces)
{
    ASSERT_TRUE(writeWholeFile(at("from"), Bytes{1}));
    ASSERT_TRUE(writeWholeFile(at("taken"), Bytes{2}));
    EXPECT_FALSE(fs.renameNoReplace(at("from"), at("taken")));
    // The return value alone would not reveal a replaced target; the byte must still be 2, not the
    // 1 from the source.
    Bytes kept;
    ASSERT_TRUE(readWholeFile(at("taken"), kept));
    EXPECT_EQ(kept, Bytes{2});
    EXPECT_TRUE(fs.renameNoReplace(at("from"), at("free")));
    EXPECT_FALSE(fs.attributes(at("from")).exists);
    EXPECT_TRUE(fs.attributes(at("free")).exists);

    ASSERT_TRUE(fs.createFolder(at("folder")));
    EXPECT_TRUE(fs.renameNoReplace(at("folder"), at("folder2")));
    EXPECT_TRUE(fs.attributes(at("folder2")).isFolder);
}

TEST_F(FileSystemTest, FoldersFilesAndAttributes)
{
    EXPECT_FALSE(fs.attributes(at("d")).exists);
    ASSERT_TRUE(fs.createFolder(at("d")));
    // A folder that already exists is a failure, not a silent success.
    EXPECT_FALSE(fs.createFolder(at("d")));
    PathAttributes folder = fs.attributes(at("d"));
    EXPECT_TRUE(folder.exists);
    EXPECT_TRUE(folder.isFolder);
    ASSERT_TRUE(writeWholeFile(at("d/f"), Bytes{1, 2}));
    PathAttributes file = fs.attributes(at("d/f"));
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.isFolder);
    // Refused while "f" is inside, so the file has to go first.
    EXPECT_FALSE(fs.removeEmptyFolder(at("d")));
    EXPECT_TRUE(fs.deleteFile(at("d/f")));
    EXPECT_FALSE(fs.deleteFile(at("d/f")));
    EXPECT_TRUE(fs.removeEmptyFolder(at("d")));
    EXPECT_FALSE(fs.attributes(at("d")).exists);
}

TEST_F(FileSystemTest, ListFolderGivesNamesAndKinds)
{
    ASSERT_TRUE(fs.createFolder(at("top")));
    ASSERT_TRUE(fs.createFolder(at("top/sub")));
    ASSERT_TRUE(writeWholeFile(at("top/file.txt"), Bytes{}));
    std::vector<FolderItem> items;
    ASSERT_TRUE(fs.listFolder(at("top"), items));
    // The test does not rely on the listing order; sorting makes the indexes below valid.
    std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, L"file.txt");
    EXPECT_EQ(items[0].kind, ItemKind::File);
    EXPECT_TRUE(items[0].nameIsUnicode);
    EXPECT_EQ(items[1].name, L"sub");
    EXPECT_EQ(items[1].kind, ItemKind::Folder);
    EXPECT_FALSE(fs.listFolder(at("absent"), items));
}

TEST_F(FileSystemTest, RemoveTreeRemovesDeepTrees)
{
    ASSERT_TRUE(fs.createFolder(at("root")));
    std::string path = "root";
    // Deep enough that one call per level would be noticed on a small stack.
    for (int depth = 0; depth < 60; ++depth) {
        // Goes down one level per turn, so each parent exists before its child. The result is 60
        // nested folders, each with a file.
        path += "/d";
        ASSERT_TRUE(fs.createFolder(at(path)));
        ASSERT_TRUE(writeWholeFile(at(path + "/f"), Bytes{1}));
    }
    ASSERT_TRUE(fs.createFolder(at("root/wide")));
    // Adds many siblings in one folder, the opposite shape to the deep chain.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(writeWholeFile(at("root/wide/f" + std::to_string(i)), Bytes{}));
    }
    EXPECT_TRUE(fs.removeTree(at("root")));
    EXPECT_FALSE(fs.attributes(at("root")).exists);
    // A root that is already gone is reported as a failure.
    EXPECT_FALSE(fs.removeTree(at("root")));
}

TEST_F(FileSystemTest, CurrentInstanceCanBeReplacedAndRestored)
{
    EXPECT_EQ(&fileSystem(), &realFileSystem());
    // Fails every call it overrides, so a helper that still succeeds must have bypassed the
    // installed instance.
    class Refusing : public FileSystem {
    public:
        bool listFolder(const std::wstring&, std::vector<FolderItem>&) override { return false; }
        std::unique_ptr<DiskFile> openRead(const std::wstring&) override { return nullptr; }
        std::unique_ptr<DiskFile> createExclusive(const std::wstring&) override { return nullptr; }
        std::unique_ptr<DiskFile> createOrTruncate(const std::wstring&) override { return nullptr; }
        bool renameNoReplace(const std::wstring&, const std::wstring&) override { return false; }
        bool createFolder(const std::wstring&) override { return false; }
        bool deleteFile(const std::wstring&) override { return false; }
        bool removeEmptyFolder(const std::wstring&) override { return false; }
        bool removeTree(const std::wstring&) override { return false; }
        PathAttributes attributes(const std::wstring&) override { return {}; }
    } refusing;
    // Written while the real instance is current. The false results below therefore come from
    // Refusing and not from a missing file.
    ASSERT_TRUE(writeWholeFile(at("x"), Bytes{1}));
    // The previous instance must be back before refusing goes out of scope, or the global pointer
    // would dangle. The checks in between are EXPECT because a failing ASSERT would return early
    // and skip the restore.
    FileSystem* previous = setFileSystem(&refusing);
    EXPECT_FALSE(pathExists(at("x")));
    Bytes out;
    EXPECT_FALSE(readWholeFile(at("x"), out));
    setFileSystem(previous);
    EXPECT_EQ(&fileSystem(), &realFileSystem());
    EXPECT_TRUE(pathExists(at("x")));
}

} // namespace

} // namespace dova
