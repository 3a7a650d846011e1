#include "util/case_fold_table.h"
#include "util/names.h"
#include "util/utf.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dova {

namespace {

std::string keyOf(const std::string& name)
{
    std::string key;
    EXPECT_TRUE(wideToUtf8(caseFoldKey(utf8ToWide(name)), key));
    return key;
}

// The same constants are checked by the Linux build and by the Windows
// build under wine, so the two builds fold names the same way.
TEST(CaseFold, KeysOfNamesFromSeveralScripts)
{
    struct Case {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"Data/ReadMe.TXT", "data/readme.txt"},
        {"\xC3\x84rger", "\xC3\xA4rger"},                                         // Ä -> ä
        {"STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},                                 // ß stays
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1"}, // ΣΟΦΊΑ
        {"\xC4\xB0stanbul", "istanbul"},                                          // İ -> i (simple mapping)
        {"\xC7\x84", "\xC7\x86"},                                                 // Ǆ -> ǆ
        {"\xE2\x84\xAA", "k"},                                                    // Kelvin sign
        {"\xD0\x96\xD0\xB8\xD0\x97\xD0\x9D\xD0\xAC", "\xD0\xB6\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C"}, // ЖиЗНЬ
        {"\xE1\x8E\xA0", "\xEA\xAD\xB0"},                                         // Cherokee Ꭰ -> ꭰ
        {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82"},                 // fullwidth ＡＢ
        {"\xF0\x90\x90\x80x", "\xF0\x90\x90\xA8x"},                               // Deseret 𐐀 -> 𐐨
        {"\xF0\x9E\xA4\x80", "\xF0\x9E\xA4\xA2"},                                 // Adlam 𞤀 -> 𞤢
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                                 // emoji unchanged
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},                 // CJK unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyOf(c.name), c.key) << c.name;
    }
}

TEST(CaseFold, EmptyAndSentinel)
{
    EXPECT_EQ(caseFoldKey(L""), L"");
    EXPECT_EQ(caseFoldKey(std::wstring(1, kInvalidUtf8Sentinel)), std::wstring(1, kInvalidUtf8Sentinel));
}

TEST(CaseFold, KeyKeepsTheLengthInUtf16Units)
{
    for (std::uint32_t c = 1; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        char32_t lower = lowerCaseOf(c);
        ASSERT_EQ(c > 0xFFFF, lower > 0xFFFF) << std::hex << c;
        ASSERT_TRUE(lower < 0xD800 || lower > 0xDFFF) << std::hex << c;
    }
}

TEST(CaseFold, TableRunsAreSortedAndDisjoint)
{
    ASSERT_GT(kCaseFoldRunCount, 0u);
    for (std::size_t i = 0; i < kCaseFoldRunCount; ++i) {
        const CaseFoldRun& run = kCaseFoldRuns[i];
        EXPECT_LE(run.first, run.last);
        EXPECT_TRUE(run.stride == 1 || run.stride == 2);
        if (i > 0) {
            EXPECT_LT(kCaseFoldRuns[i - 1].last, run.first);
        }
    }
}

// Sorting by key compares UTF-16 code units: a supplementary character
// (surrogates D800..DFFF) sorts before U+E000..U+FFFF, unlike code point order.
TEST(CaseFold, SortOrderByUtf16Units)
{
    std::vector<std::string> names = {
        "b",
        "a\xEF\xBC\xA1",     // a + fullwidth A (U+FF21)
        "A\xF0\x90\x90\x80", // A + Deseret capital (U+10400)
        "\xC3\x84",          // Ä
        "a/b",
        "A",
        "ab",
        "a\xEE\x80\x80",     // a + U+E000
        "Zeta",
        "a\xE2\x82\xAC",     // a + euro sign U+20AC
        "\xC3\xA4x",
        "a0",
    };
    const std::vector<std::string> expected = {
        "A",
        "a/b",
        "a0",
        "ab",
        "a\xE2\x82\xAC",
        "A\xF0\x90\x90\x80",
        "a\xEE\x80\x80",
        "a\xEF\xBC\xA1",
        "b",
        "Zeta",
        "\xC3\x84",
        "\xC3\xA4x",
    };
    std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
        return caseFoldKeyLess(caseFoldKey(utf8ToWide(x)), caseFoldKey(utf8ToWide(y)));
    });
    EXPECT_EQ(names, expected);
}

TEST(CaseFold, EqualKeysAreNotLessAndPrefixComesFirst)
{
    EXPECT_FALSE(caseFoldKeyLess(caseFoldKey(L"ABC"), caseFoldKey(L"abc")));
    EXPECT_FALSE(caseFoldKeyLess(caseFoldKey(L"abc"), caseFoldKey(L"ABC")));
    EXPECT_TRUE(caseFoldKeyLess(L"ab", L"abc"));
    EXPECT_FALSE(caseFoldKeyLess(L"abc", L"ab"));
    EXPECT_FALSE(caseFoldKeyLess(L"", L""));
    EXPECT_TRUE(caseFoldKeyLess(L"", L"a"));
}

} // namespace

} // namespace dova
