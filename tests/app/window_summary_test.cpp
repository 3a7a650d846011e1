/*
 * Checks the sentence that archiveSummary builds from the first bytes of an archive file. The
 * tests make bytes with buildArchive, summaryOf stores them in a temporary folder, and the text is
 * read back through the path. It names the coder and the unpacking time, and is empty when the
 * header is unusable.
 */
#include "app/archive_summary.h"
#include "app_test_support.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

using apptest::widePath;
using apptest::writeFile;

// Reuses one file name, so each call replaces the file of the call before it.
std::wstring summaryOf(const testsupport::TempDir& dir, const std::string& bytes)
{
    std::filesystem::path path = dir / "a.rkarc";
    writeFile(path, bytes);
    return archiveSummary(widePath(path));
}

TEST(ArchiveSummary, FromTheHeader)
{
    testsupport::TempDir dir;
    const std::wstring avg = L" on an average PC.";
    struct Case {
        std::uint8_t coderClass;
        std::uint8_t timeClass;
        std::wstring text;
    };
    // A time class is worth 5 seconds: 11 gives 55 s, 12 reaches 60 s and switches to minutes, 13
    // is 65 s and rounds up to 2 min, 254 is 1270 s and gives 22. Class 0 has no time sentence,
    // and an unknown coder class empties the text.
    const Case cases[] = {
        {1, 0, L"Packed with Normal."},
        {1, 1, L"Packed with Normal. Unpacking takes up to about 5 seconds" + avg},
        {2, 11, L"Packed with Best. Unpacking takes up to about 55 seconds" + avg},
        {2, 12, L"Packed with Best. Unpacking takes up to about 1 min" + avg},
        {2, 13, L"Packed with Best. Unpacking takes up to about 2 min" + avg},
        {2, 254, L"Packed with Best. Unpacking takes up to about 22 min" + avg},
        {2, 255, L"Packed with Best. Unpacking can take 21 minutes or more" + avg},
        {0, 1, L""},
        {3, 1, L""},
    };
    for (const Case& c : cases) {
        testsupport::CraftArchive craft;
        craft.coderClass = c.coderClass;
        craft.unpackTimeClass = c.timeClass;
        Bytes bytes = testsupport::buildArchive(craft);
        EXPECT_EQ(summaryOf(dir, std::string(bytes.begin(), bytes.end())), c.text)
            << int(c.coderClass) << " " << int(c.timeClass);
    }
}

TEST(ArchiveSummary, NotAnArchiveHeader)
{
    testsupport::TempDir dir;
    testsupport::CraftArchive craft;
    Bytes bytes = testsupport::buildArchive(craft);
    std::string header(bytes.begin(), bytes.begin() + 36);
    EXPECT_EQ(summaryOf(dir, header), L"Packed with Normal. Unpacking takes up to about 5 seconds on an average PC.");
    // The 36 bytes are enough without the rest of the archive, but one byte less is not.
    EXPECT_EQ(summaryOf(dir, header.substr(0, 35)), L"");
    std::string wrongMagic = header;
    wrongMagic[0] = 'W';
    EXPECT_EQ(summaryOf(dir, wrongMagic), L"");
    EXPECT_EQ(summaryOf(dir, ""), L"");
    EXPECT_EQ(archiveSummary(widePath(dir / "missing.rkarc")), L"");
    EXPECT_EQ(archiveSummary(widePath(dir.path())), L""); // a folder
}

} // namespace
} // namespace dova
