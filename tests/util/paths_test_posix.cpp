#include "util/paths.h"
#include "util/utf.h"

#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(PathsPosix, LongPathIsAbsoluteAndLexicallyNormal)
{
    EXPECT_EQ(toLongPath(L"/a/b/../c/./d//e/"), L"/a/c/d/e");
    EXPECT_EQ(toLongPath(L"/.."), L"/");
    EXPECT_EQ(toLongPath(L"/"), L"/");
    EXPECT_EQ(toLongPath(L"/x/\xE4"), L"/x/\xE4");
}

TEST(PathsPosix, RelativePathResolvesAgainstTheCurrentFolderWithoutFollowingLinks)
{
    testsupport::TempDir dir;
    std::filesystem::path real = std::filesystem::canonical(dir.path());
    std::filesystem::create_directory(real / "target");
    std::filesystem::create_directory_symlink(real / "target", real / "link");
    CurrentFolder here(real);
    std::wstring base = testsupport::widePath(real);
    EXPECT_EQ(toLongPath(L"a/b"), base + L"/a/b");
    EXPECT_EQ(toLongPath(L"link/../x"), base + L"/x");
    EXPECT_EQ(toLongPath(L"link/f"), base + L"/link/f");
    EXPECT_EQ(displayPath(toLongPath(L"a")), base + L"/a");
}

TEST(PathsPosix, DisplayPathIsUnchangedAndJoinUsesSlash)
{
    EXPECT_EQ(displayPath(L"rel/x"), L"rel/x");
    EXPECT_EQ(displayPath(L"\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
    EXPECT_EQ(joinPath(L"/a", L"b"), L"/a/b");
}

TEST(PathsPosix, ExePathNamesThisTestProgram)
{
    std::wstring exe = exePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], L'/');
    EXPECT_TRUE(pathExists(exe));
    EXPECT_NE(exe.find(L"test_util"), std::wstring::npos);
}

TEST(PathsPosix, DanglingLinkExistsAsAnItem)
{
    testsupport::TempDir dir;
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(pathExists(testsupport::widePath(dir / "dangling")));
    EXPECT_FALSE(pathExists(testsupport::widePath(dir / "nowhere")));
}

} // namespace
