/*
 * Checks the Windows path forms: toLongPath adds the prefix that lifts the classic length limit,
 * and displayPath takes it off again for drive and UNC paths. Further tests use the real file
 * system to check relative paths, folders nested beyond MAX_PATH and the program's own path.
 */
#include "util/paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <windows.h>

namespace dova {

namespace {

TEST(PathsWin32, LongPathPrefixes)
{
    EXPECT_EQ(toLongPath(L"C:\\a\\..\\b"), L"\\\\?\\C:\\b");
    // A path that already has the prefix is taken literally, so even its ".." stays.
    EXPECT_EQ(toLongPath(L"\\\\?\\C:\\as is\\.."), L"\\\\?\\C:\\as is\\..");
    EXPECT_EQ(toLongPath(L"\\\\server\\share\\x"), L"\\\\?\\UNC\\server\\share\\x");
}

TEST(PathsWin32, DisplayPathUndoesTheLongForm)
{
    EXPECT_EQ(displayPath(L"\\\\?\\C:\\b"), L"C:\\b");
    EXPECT_EQ(displayPath(L"\\\\?\\UNC\\server\\share\\x"), L"\\\\server\\share\\x");
    EXPECT_EQ(displayPath(toLongPath(L"\\\\server\\share\\x")), L"\\\\server\\share\\x");
    EXPECT_EQ(displayPath(L"\\\\?\\UNC\\"), L"\\\\");
    EXPECT_EQ(displayPath(L"\\\\?\\"), L"");
    // Without the final backslash this is not the prefix, so nothing is removed.
    EXPECT_EQ(displayPath(L"\\\\?"), L"\\\\?");
    EXPECT_EQ(displayPath(L"C:\\plain"), L"C:\\plain");
    EXPECT_EQ(joinPath(L"C:\\a", L"b"), L"C:\\a\\b");
}

TEST(PathsWin32, RelativePathResolvesAgainstTheCurrentFolder)
{
    testsupport::TempDir dir;
    // Put back by hand at the end, before dir is destroyed, because Windows does not remove a
    // folder that is a process's current one.
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    wchar_t buffer[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    std::wstring base(buffer, length);
    // A drive root ends in a backslash, which would be doubled when the relative part is added.
    if (!base.empty() && base.back() == L'\\') {
        base.pop_back();
    }
    EXPECT_EQ(displayPath(toLongPath(L"x\\y")), base + L"\\x\\y");
    std::filesystem::current_path(previous);
}

TEST(PathsWin32, PathsLongerThanTheClassicLimit)
{
    testsupport::TempDir dir;
    std::wstring path = toLongPath(dir.path().wstring());
    for (int i = 0; i < 30; ++i) {
        // Each level adds 21 characters, so 30 levels add 630, far beyond MAX_PATH at 260.
        path += L"\\" + std::wstring(20, static_cast<wchar_t>(L'a' + i % 26));
        // CreateDirectoryW makes only the last component, so the levels are created one by one.
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << i;
    }
    ASSERT_GT(path.size(), 600u);
    EXPECT_TRUE(pathExists(path));
    EXPECT_FALSE(pathExists(path + L"\\absent"));
}

TEST(PathsWin32, ExePathNamesThisTestProgram)
{
    std::wstring exe = exePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(pathExists(exe));
    EXPECT_NE(exe.find(L"test_util"), std::wstring::npos);
}

} // namespace

} // namespace dova
