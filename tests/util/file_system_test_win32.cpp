/*
 * Checks Windows behaviour of the real file system: device names are refused as files, read-only
 * files do not stop removeTree, and renaming a folder does not replace a file.
 */
#include "util/file_system.h"
#include "util/files.h"
#include "util/paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace dova {

namespace {

TEST(FileSystemWin32, DevicesAreNotReadAsFiles)
{
    // Windows opens NUL without error and reads it as empty, so a plain open would succeed here.
    EXPECT_FALSE(realFileSystem().openRead(L"NUL"));
    Bytes out;
    EXPECT_FALSE(readWholeFile(L"\\\\.\\NUL", out));
}

TEST(FileSystemWin32, RemoveTreeRemovesReadOnlyFiles)
{
    testsupport::TempDir dir;
    std::wstring root = toLongPath(dir.path().wstring() + L"\\tree");
    ASSERT_TRUE(realFileSystem().createFolder(root));
    ASSERT_TRUE(realFileSystem().createFolder(root + L"\\sub"));
    std::wstring file = root + L"\\sub\\locked.txt";
    ASSERT_TRUE(writeWholeFile(file, Bytes{1, 2, 3}));
    // DeleteFileW refuses a file with this attribute, so removeTree cannot rely on a plain delete.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(realFileSystem().removeTree(root));
    EXPECT_FALSE(realFileSystem().attributes(root).exists);
}

TEST(FileSystemWin32, RenameOfAFolderNeverReplacesAFile)
{
    testsupport::TempDir dir;
    std::wstring base = toLongPath(dir.path().wstring());
    ASSERT_TRUE(realFileSystem().createFolder(base + L"\\folder"));
    ASSERT_TRUE(writeWholeFile(base + L"\\taken", Bytes{7}));
    EXPECT_FALSE(realFileSystem().renameNoReplace(base + L"\\folder", base + L"\\taken"));
    // The refused rename must leave the source in place.
    EXPECT_TRUE(realFileSystem().attributes(base + L"\\folder").isFolder);
}

} // namespace

} // namespace dova
