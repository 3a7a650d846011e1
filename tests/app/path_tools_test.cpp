/*
 * Tests the path helpers that packing builds on: finding a free name, splitting and trimming
 * paths, counting files and bytes, and formatting result figures. String helpers are checked with
 * literal paths, and those that look at the disk work on a TempDir. Several helpers return values
 * through reference parameters, so the tests also fix what those hold after a failure or an
 * earlier call.
 */
#include "app/job_result.h"
#include "app/path_tools.h"
#include "app/platform_paths.h"
#include "app_test_support.h"
#include "support/temp_dir.h"
#include "util/paths.h"

#include <gtest/gtest.h>

namespace dova {

using apptest::widePath;
using apptest::writeFile;

namespace {

std::wstring sep()
{
    return std::wstring(1, pathSeparator());
}

// A candidate is free only if neither it nor the candidate plus the guard suffix exists. With
// x.rkarc and "x (2).rkarc.tmp" present, the first fails by itself and the second by its guard,
// which leaves (3). The lowest gap wins, so an existing (3) does not stop (2).
TEST(FindFreeName, TakesTheFirstNameWhoseGuardIsAlsoFree)
{
    testsupport::TempDir dir;
    std::wstring parent = widePath(dir.path());
    struct Case {
        std::vector<std::string> existing;
        std::wstring expected;
    } cases[] = {
        {{}, L"x.rkarc"},
        {{"x.rkarc"}, L"x (2).rkarc"},
        {{"x.rkarc.tmp"}, L"x (2).rkarc"},
        {{"x.rkarc", "x (2).rkarc.tmp"}, L"x (3).rkarc"},
        {{"x.rkarc", "x (3).rkarc"}, L"x (2).rkarc"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that files from one case do not take names in the next.
        testsupport::TempDir sub;
        for (const std::string& name : c.existing) {
            writeFile(sub / name, "");
        }
        std::wstring found;
        ASSERT_TRUE(findFreeName(widePath(sub.path()), L"x", L".rkarc", L".tmp", found));
        EXPECT_EQ(found, widePath(sub.path()) + sep() + c.expected);
    }
}

// Here the extension is empty. The plain x is taken directly and the numbers 2 to 999 only by
// their .partial guards, so guards alone must be enough to use up the range. On failure the output
// keeps its old value.
TEST(FindFreeName, GivesUpAfter999)
{
    testsupport::TempDir dir;
    writeFile(dir / "x", "");
    for (int i = 2; i <= 999; ++i) {
        writeFile(dir / ("x (" + std::to_string(i) + ").partial"), "");
    }
    std::wstring found = L"unchanged";
    EXPECT_FALSE(findFreeName(widePath(dir.path()), L"x", L"", L".partial", found));
    EXPECT_EQ(found, L"unchanged");
    writeFile(dir / "unrelated", "");
}

TEST(FindFreeName, ParentFormsAndSeparators)
{
    testsupport::TempDir dir;
    std::wstring found;
    // An empty parent gives a bare relative name with no separator in front. The odd name makes a
    // clash in the current folder unlikely.
    ASSERT_TRUE(findFreeName(L"", L"dova-free-name-test-nothing-here", L".rkarc", L".tmp", found));
    EXPECT_EQ(found, L"dova-free-name-test-nothing-here.rkarc");
    ASSERT_TRUE(findFreeName(widePath(dir.path()) + sep(), L"a", L"", L".partial", found));
    EXPECT_EQ(found, widePath(dir.path()) + sep() + L"a");
    // The long form of the parent is kept as given.
    ASSERT_TRUE(findFreeName(toLongPath(widePath(dir.path())), L"a", L".rkarc", L".tmp", found));
    EXPECT_EQ(found, toLongPath(widePath(dir.path())) + sep() + L"a.rkarc");
}

// A bare name has "." as its parent, and a path that ends in a separator has an empty name.
TEST(SplitPath, ParentAndName)
{
    struct Case {
        std::wstring path, parent, name;
    } cases[] = {
        {L"notes.txt", L".", L"notes.txt"},
        {L"a/b/c.txt", L"a/b", L"c.txt"},
        {L"a/b/", L"a/b", L""},
        {L"dir" + sep() + L"x", L"dir", L"x"},
    };
    for (const Case& c : cases) {
        std::wstring parent;
        std::wstring name;
        splitPath(c.path, parent, name);
        EXPECT_EQ(parent, c.parent) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(SplitPath, PathDirectlyUnderARootKeepsTheRootWithItsSeparator)
{
    // The root of whatever drive the temporary folder is on: "/" or "X:\".
    testsupport::TempDir dir;
    std::wstring path = displayPath(toLongPath(widePath(dir.path())));
    std::wstring parent;
    std::wstring name;
    // Climbs until a path is its own parent, which marks the root; the limit keeps a faulty split
    // from looping forever.
    for (int i = 0; i < 100; ++i) {
        splitPath(path, parent, name);
        if (parent == path) {
            break;
        }
        path = parent;
    }
    ASSERT_FALSE(parent.empty());
    EXPECT_TRUE(isPathSeparator(parent.back())) << parent;
    EXPECT_LE(parent.size(), 3u) << parent;
    // The root must keep its separator: on Windows "X:" without it means the current folder of
    // that drive, not its root.
    splitPath(parent + L"file.txt", path, name);
    EXPECT_EQ(path, parent);
    EXPECT_EQ(name, L"file.txt");
}

// Trimming stops at three characters, which keeps a drive root such as "C:\" whole. So "maps///"
// shrinks from 7 to 4, while "ab/" already has 3 and stays.
TEST(TrimTrailingSeparators, KeepsThreeCharacters)
{
    EXPECT_EQ(trimTrailingSeparators(L"maps/"), L"maps");
    EXPECT_EQ(trimTrailingSeparators(L"maps///"), L"maps");
    EXPECT_EQ(trimTrailingSeparators(L"ab/"), L"ab/");
    EXPECT_EQ(trimTrailingSeparators(L"/"), L"/");
    EXPECT_EQ(trimTrailingSeparators(L"/abc/"), L"/abc");
}

// A quoted Windows argument that ends in a backslash arrives with a stray quote, because the
// parser reads backslash and quote as a literal quote. Quotes at the start are left alone.
TEST(StripTrailingQuotes, OnlyAtTheEnd)
{
    EXPECT_EQ(stripTrailingQuotes(L"C:\\dest\""), L"C:\\dest");
    EXPECT_EQ(stripTrailingQuotes(L"a\"\"\""), L"a");
    EXPECT_EQ(stripTrailingQuotes(L"\"a"), L"\"a");
    EXPECT_EQ(stripTrailingQuotes(L"\""), L"");
}

TEST(CountFilesAndBytes, FilesFoldersAndMissing)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "tree/sub/deeper");
    std::filesystem::create_directories(dir / "tree/empty");
    writeFile(dir / "tree/a", "12345");
    writeFile(dir / "tree/sub/b", "1234567890");
    writeFile(dir / "tree/sub/deeper/c", "");
    // The counters start above zero to show that calls add to them. A missing path adds nothing,
    // tree/a adds 1 file and 5 bytes, and the whole tree adds 3 files and 15 bytes, giving 5 and
    // 120. The empty file counts as a file; folders do not.
    std::uint64_t files = 1;
    std::uint64_t bytes = 100;
    countFilesAndBytes(widePath(dir / "missing"), files, bytes);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(bytes, 100u);
    countFilesAndBytes(widePath(dir / "tree/a"), files, bytes);
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(bytes, 105u);
    countFilesAndBytes(widePath(dir / "tree"), files, bytes);
    EXPECT_EQ(files, 5u);
    EXPECT_EQ(bytes, 120u);
}

TEST(CountFilesAndBytes, DeepNestingIsWalked)
{
    testsupport::TempDir dir;
    std::filesystem::path path = dir.path();
    std::filesystem::create_directories(path);
    const std::wstring longPath = toLongPath(widePath(path));
    // Each level adds a separator and one letter, so 80 levels make the path 160 characters
    // longer.
    for (int i = 0; i < 80; ++i) {
        path /= "d";
    }
    std::filesystem::create_directories(path);
    writeFile(path / "f", "xy");
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    countFilesAndBytes(longPath, files, bytes);
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(bytes, 2u);
}

TEST(LongPathOfExisting, DisplayFormOfExistingOnly)
{
    testsupport::TempDir dir;
    writeFile(dir / "f.txt", "x");
    std::wstring out;
    ASSERT_TRUE(longPathOfExisting(widePath(dir / "f.txt"), out));
    EXPECT_EQ(out, displayPath(toLongPath(widePath(dir / "f.txt"))));
    // The result must not carry the long-path prefix.
    EXPECT_EQ(out.find(L"\\\\?\\"), std::wstring::npos);
    EXPECT_FALSE(longPathOfExisting(widePath(dir / "nope.txt"), out));
}

TEST(ResultFormats, OneDecimal)
{
    EXPECT_EQ(formatMegabytes(1500000), L"1.5");
    EXPECT_EQ(formatMegabytes(0), L"0.0");
    // A megabyte is 1,000,000 bytes here, so 49999 is just under 0.05 and rounds down, while 50001
    // rounds up to 0.1.
    EXPECT_EQ(formatMegabytes(49999), L"0.0");
    EXPECT_EQ(formatMegabytes(50001), L"0.1");
    EXPECT_EQ(formatMegabytes(123456789012ull), L"123456.8");
    EXPECT_EQ(formatSeconds(0.0), L"0.0");
    EXPECT_EQ(formatSeconds(12.34), L"12.3");
    JobResult failed = failureResult(L"why");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, L"why");
    EXPECT_TRUE(failed.folder.empty() && failed.archive.empty());
    EXPECT_EQ(failed.files + failed.bytesIn + failed.bytesOut, 0u);
}

} // namespace

} // namespace dova
