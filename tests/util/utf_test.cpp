/*
 * Runs text between UTF-8, wide strings and UTF-16 by two routes. The strict one reports bad input
 * through a sentinel or a false result, the lenient one puts U+FFFD in its place. Valid text must
 * come out alike by both.
 */
#include "util/utf.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

const std::wstring kSentinel(1, kInvalidUtf8Sentinel);

TEST(Utf, StrictRoundTripOfValidText)
{
    // The explicit length 10 keeps the NUL and the six characters after it; construction from the
    // bare literal would stop at the NUL.
    const std::string texts[] = {
        "",
        "plain",
        "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",      // ä € 😀
        std::string("nul\0inside", 10),
        "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",               // U+FFFF, U+10FFFF
    };
    for (const std::string& text : texts) {
        std::wstring wide = utf8ToWide(text);
        EXPECT_NE(wide, kSentinel);
        std::string back;
        ASSERT_TRUE(wideToUtf8(wide, back));
        EXPECT_EQ(back, text);
        EXPECT_EQ(toUtf8(wide), text);
        EXPECT_EQ(fromUtf8(text), wide);
        EXPECT_TRUE(isValidUtf8(text));
    }
}

TEST(Utf, SupplementaryCharacterIsTwoUtf16Units)
{
    // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200
    // give 0xDE00.
    std::u16string units = toUtf16(utf8ToWide("a\xF0\x9F\x98\x80"));
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[1], 0xD83D);
    EXPECT_EQ(units[2], 0xDE00);
}

TEST(Utf, InvalidUtf8GivesTheSentinel)
{
    const std::string bad[] = {
        "\x80",             // stray continuation
        "\xC3",             // truncated
        "\xC0\x80",         // overlong NUL
        "\xE0\x80\xAF",     // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "ok\xFF",
    };
    for (const std::string& text : bad) {
        EXPECT_EQ(utf8ToWide(text), kSentinel);
        EXPECT_FALSE(isValidUtf8(text));
    }
}

TEST(Utf, LenientDecodingShowsReplacementCharacters)
{
    // The literal is split because a hex escape would take the b as another digit.
    EXPECT_EQ(fromUtf8("a\xFF" "b"), L"a\xFFFD" L"b");
    EXPECT_EQ(fromUtf8("\xC3"), L"\xFFFD");
}

TEST(Utf, UnpairedSurrogateFailsStrictConversion)
{
    std::wstring lone(1, static_cast<wchar_t>(0xD800));
    // Preset so that a failed conversion which touched its output would show.
    std::string out = "unchanged";
    EXPECT_FALSE(wideToUtf8(L"a" + lone, out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(toUtf8(L"a" + lone), "a\xEF\xBF\xBD");
}

} // namespace

} // namespace dova
