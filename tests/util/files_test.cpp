/*
 * Round-trips whole files through writeWholeFile and readWholeFile inside a temporary folder, and
 * checks that both return false when they cannot do their work. Paths go through widePath and then
 * toLongPath before they reach the functions under test. The full-disk test installs a replacement
 * file system for its scope, so the same write call runs into a file with limited room.
 */
#include "util/files.h"
#include "util/paths.h"

#include "support/fake_file_system.h"
#include "testdata/game_files.h"
#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

using testsupport::widePath;

Bytes pattern(std::size_t length)
{
    return testsupport::patternBytes(length, 1);
}

TEST(WholeFiles, WriteThenReadBack)
{
    testsupport::TempDir dir;
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{70000}}) {
        std::string name = std::to_string(length);
        std::wstring path = toLongPath(widePath(dir / name));
        Bytes data = pattern(length);
        ASSERT_TRUE(writeWholeFile(path, data));
        // Starts with stale bytes, so the zero-length case proves that a read replaces the old
        // content.
        Bytes back = {9, 9};
        ASSERT_TRUE(readWholeFile(path, back));
        EXPECT_EQ(back, data);
    }
}

TEST(WholeFiles, WriteTruncatesAnOlderLongerFile)
{
    testsupport::TempDir dir;
    std::wstring path = toLongPath(widePath(dir / "f"));
    ASSERT_TRUE(writeWholeFile(path, pattern(1000)));
    // Without truncation the file would keep 990 old bytes behind the new 10.
    ASSERT_TRUE(writeWholeFile(path, pattern(10)));
    Bytes back;
    ASSERT_TRUE(readWholeFile(path, back));
    EXPECT_EQ(back, pattern(10));
}

TEST(WholeFiles, MissingFileAndFolderFailToRead)
{
    testsupport::TempDir dir;
    Bytes out;
    EXPECT_FALSE(readWholeFile(toLongPath(widePath(dir / "absent")), out));
    EXPECT_FALSE(readWholeFile(toLongPath(widePath(dir.path())), out));
    // The parent folder is missing too, and the write must fail rather than create it.
    EXPECT_FALSE(writeWholeFile(toLongPath(widePath(dir / "absent" / "f")), pattern(3)));
}

TEST(WholeFiles, NonAsciiName)
{
    testsupport::TempDir dir;
    // The name mixes UTF-8 sequences of two, three and four bytes; the last needs a surrogate pair
    // where wchar_t has 16 bits.
    std::wstring path = toLongPath(widePath(dir / "\xC3\xA4-\xE2\x82\xAC-\xF0\x9F\x98\x80.bin"));
    ASSERT_TRUE(writeWholeFile(path, pattern(5)));
    EXPECT_TRUE(pathExists(path));
    Bytes back;
    ASSERT_TRUE(readWholeFile(path, back));
    EXPECT_EQ(back, pattern(5));
}

class DiskFullFileSystem : public testsupport::ForwardingFileSystem {
public:
    std::unique_ptr<DiskFile> createOrTruncate(const std::wstring& path) override
    {
        std::unique_ptr<DiskFile> real = ForwardingFileSystem::createOrTruncate(path);
        // A failed open is passed on as null, so the wrapper never holds a null file.
        if (!real) {
            return nullptr;
        }
        return std::make_unique<testsupport::DiskFullFile>(std::move(real), 100);
    }
};

TEST(WholeFiles, FullDiskFailsTheWrite)
{
    testsupport::TempDir dir;
    std::wstring path = toLongPath(widePath(dir / "f"));
    DiskFullFileSystem full;
    testsupport::ScopedFileSystem installed(full);
    EXPECT_TRUE(writeWholeFile(path, pattern(100)));
    // The 100 bytes above fit exactly; this is one byte too many.
    EXPECT_FALSE(writeWholeFile(path, pattern(101)));
}

} // namespace

} // namespace dova
