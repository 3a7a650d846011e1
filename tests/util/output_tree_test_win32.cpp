// The output tree holds every folder it made without delete sharing, so no
// folder of a half-written unpack can be renamed away or replaced by a
// junction while it runs.

#include "util/file_system.h"
#include "util/paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace dova {

namespace {

TEST(OutputTreeWin32, HeldFoldersCannotBeMovedAwayUntilReleased)
{
    testsupport::TempDir dir;
    std::wstring root = toLongPath(dir.path().wstring() + L"\\out.partial");
    std::unique_ptr<OutputTree> tree = realFileSystem().createOutputTree(root);
    ASSERT_TRUE(tree);
    std::uint32_t sub = 0;
    ASSERT_EQ(tree->createFolder(0, L"sub", sub), CreateOutcome::Created);
    std::uint32_t again = 0;
    EXPECT_EQ(tree->createFolder(0, L"SUB", again), CreateOutcome::Exists);
    std::unique_ptr<DiskFile> file;
    ASSERT_EQ(tree->createFile(sub, L"a.txt", file), CreateOutcome::Created);
    ASSERT_TRUE(file->write("x", 1));
    ASSERT_TRUE(file->close());
    EXPECT_EQ(tree->createFile(sub, L"a.txt", file), CreateOutcome::Exists);

    const std::wstring held = root + L"\\sub";
    const std::wstring aside = root + L"\\aside";
    EXPECT_FALSE(MoveFileExW(held.c_str(), aside.c_str(), 0)) << "a held folder was moved away";
    EXPECT_FALSE(MoveFileExW(root.c_str(), (root + L".moved").c_str(), 0)) << "the held root was moved away";

    tree->release();
    EXPECT_TRUE(MoveFileExW(held.c_str(), aside.c_str(), 0)) << GetLastError();
}

} // namespace

namespace {

// A folder's security descriptor read from one folder is given to another,
// as an empty "--out" folder's is given to the unpacked one.
TEST(FolderAccessWin32, SecurityDescriptorIsCarriedOver)
{
    testsupport::TempDir dir;
    std::wstring from = toLongPath(dir.path().wstring() + L"\\from");
    std::wstring to = toLongPath(dir.path().wstring() + L"\\to");
    ASSERT_TRUE(realFileSystem().createFolder(from));
    ASSERT_TRUE(realFileSystem().createFolder(to));
    FolderAccess access;
    ASSERT_TRUE(realFileSystem().readFolderAccess(from, access));
    EXPECT_FALSE(access.data.empty());
    EXPECT_TRUE(realFileSystem().applyFolderAccess(to, access));
    FolderAccess after;
    ASSERT_TRUE(realFileSystem().readFolderAccess(to, after));
    EXPECT_FALSE(after.data.empty());
}

} // namespace

} // namespace dova
