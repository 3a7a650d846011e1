/*
 * Checks path handling on POSIX: toLongPath makes paths absolute and tidies them as text,
 * displayPath changes nothing, and pathExists looks at the item itself. Tests that need real files
 * build them in a temporary folder. For a very long executable path, the test program copies
 * itself into a deep folder and runs the copy as a child, which reports its exePath() through a
 * file for the parent to compare.
 */
#include "util/paths.h"
#include "util/utf.h"

#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace dova {

namespace {

class CurrentFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it.
    explicit CurrentFolder(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    // Restores the folder on every way out of the scope, including an early return from a failed
    // ASSERT.
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

TEST(PathsPosix, LongPathIsAbsoluteAndLexicallyNormal)
{
    // The ".." cancels b, while the ".", the doubled slash and the trailing slash drop out.
    EXPECT_EQ(toLongPath(L"/a/b/../c/./d//e/"), L"/a/c/d/e");
    EXPECT_EQ(toLongPath(L"/.."), L"/");
    EXPECT_EQ(toLongPath(L"/"), L"/");
    EXPECT_EQ(toLongPath(L"/x/\xE4"), L"/x/\xE4");
}

TEST(PathsPosix, RelativePathResolvesAgainstTheCurrentFolderWithoutFollowingLinks)
{
    testsupport::TempDir dir;
    // The temporary folder may itself be reached through a link, while the system reports the
    // current folder resolved; the canonical form makes the two match.
    std::filesystem::path real = std::filesystem::canonical(dir.path());
    std::filesystem::create_directory(real / "target");
    std::filesystem::create_directory_symlink(real / "target", real / "link");
    // Declared after dir, so the current folder is restored before the temporary folder goes away.
    CurrentFolder here(real);
    std::wstring base = testsupport::widePath(real);
    EXPECT_EQ(toLongPath(L"a/b"), base + L"/a/b");
    EXPECT_EQ(toLongPath(L"link/../x"), base + L"/x");
    // The link's own name stays in the result; following it would give /target/f.
    EXPECT_EQ(toLongPath(L"link/f"), base + L"/link/f");
    EXPECT_EQ(displayPath(toLongPath(L"a")), base + L"/a");
}

TEST(PathsPosix, DisplayPathIsUnchangedAndJoinUsesSlash)
{
    EXPECT_EQ(displayPath(L"rel/x"), L"rel/x");
    // A Windows prefix has no special meaning here and is kept as text.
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

// Helper for the next test: run as a child, it writes exePath() to the file
// named by DOVA_EXE_PATH_OUT; skipped in a normal run.
TEST(PathsPosix, ExePathChildReport)
{
    const char* out = std::getenv("DOVA_EXE_PATH_OUT");
    if (!out) {
        GTEST_SKIP() << "only run as the child of ExePathLongerThanTheFirstBuffer";
    }
    std::FILE* file = std::fopen(out, "wb");
    ASSERT_NE(file, nullptr);
    std::string path = toUtf8(exePath());
    std::fwrite(path.data(), 1, path.size(), file);
    std::fclose(file);
}

TEST(PathsPosix, ExePathLongerThanTheFirstBuffer)
{
    testsupport::TempDir dir;
    std::filesystem::path deep = dir.path();
    // Each pass adds 101 bytes with the slash, so a start of 20 bytes ends at 1535 after 15
    // passes. Each component stays well below the usual limit of 255 bytes for one name.
    while (deep.native().size() < 1500) {
        deep /= std::string(100, 'p');
    }
    std::filesystem::create_directories(deep);
    std::filesystem::path copy = deep / "test_util_copy";
    // Reading the link gives the path of the running program, so the file itself is copied.
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), copy);
    std::filesystem::path report = dir / "report";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // execl returns only on failure; _exit then ends the child with 127, without running the
    // destructors that would remove the parent's temporary folder.
    if (child == 0) {
        ::setenv("DOVA_EXE_PATH_OUT", report.c_str(), 1);
        ::execl(copy.c_str(), copy.c_str(), "--gtest_filter=PathsPosix.ExePathChildReport", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::FILE* file = std::fopen(report.c_str(), "rb");
    // A child that skipped its test would also exit with 0, so the missing report is what reveals
    // it.
    ASSERT_NE(file, nullptr);
    std::string reported(4096, '\0');
    // Cut to the bytes actually read, or the zero padding would spoil the comparison.
    reported.resize(std::fread(reported.data(), 1, reported.size(), file));
    std::fclose(file);
    EXPECT_EQ(reported, copy.native());
}

TEST(PathsPosix, DanglingLinkExistsAsAnItem)
{
    testsupport::TempDir dir;
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    // The link counts as existing although its target does not.
    EXPECT_TRUE(pathExists(testsupport::widePath(dir / "dangling")));
    EXPECT_FALSE(pathExists(testsupport::widePath(dir / "nowhere")));
}

} // namespace

} // namespace dova
