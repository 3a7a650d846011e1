/*
 * Pins down which stored names are accepted, using a table of names with their expected verdicts,
 * and checks the smaller name helpers directly. The table covers length, path components,
 * forbidden characters, device names and UTF-8 validity, with near misses beside the refused
 * forms. The device-name test then probes the matching rule on its own, without the other reasons
 * for refusal.
 */
#include "util/names.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

struct NameCase {
    // A std::string can hold a zero byte; the row that has one passes its length of 3, since a
    // plain literal would end at the zero.
    std::string name;
    bool safe;
};

std::vector<NameCase> nameCases()
{
    // 14999 + 1 + 15000 makes 30000 bytes, the longest name accepted; the row that appends one
    // more byte is refused.
    std::string longest = std::string(14999, 'a') + "/" + std::string(15000, 'b');
    // COM0 and LPT10 are near misses of COM1 and lpt9, and superscript one, two and three count as
    // port digits. The invalid UTF-8 rows are a stray byte, a cut-off sequence, an overlong slash,
    // a surrogate and a code point above U+10FFFF.
    return {
        // Allowed.
        {"a", true},
        {"a/b", true},
        {"null.txt", true},
        {"console", true},
        {"COM0", true},
        {"LPT0.log", true},
        {"LPT10", true},
        {"CONOUT", true},
        {"nul-file", true},
        {"x\x7Fy", true},
        {"\xC3\x84rger/\xF0\x9F\x98\x80.png", true},
        {".hidden", true},
        {"a..b", true},
        {longest, true},
        // Length.
        {"", false},
        {longest + "b", false},
        // Empty components.
        {"a//b", false},
        {"/a", false},
        {"a/", false},
        {"/", false},
        // Dot components.
        {".", false},
        {"..", false},
        {"a/../b", false},
        {"a/./b", false},
        // Forbidden characters anywhere.
        {"a:b", false},
        {"dir/c:", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"a\\b", false},
        // Controls.
        {std::string("a\0b", 3), false},
        {"a\x01", false},
        {"tab\there", false},
        {"a\x1F", false},
        // Trailing dot or space.
        {"name.", false},
        {"name ", false},
        {"dir./x", false},
        {"dir /x", false},
        // Device names.
        {"nul.txt", false},
        {"NuL.TxT", false},
        {"dir/con", false},
        {"CON .txt", false},
        {"aux.tar.gz", false},
        {"CONIN$", false},
        {"conout$.log", false},
        {"COM1", false},
        {"lpt9.bin", false},
        {"LPT\xC2\xB9.log", false},
        {"com\xC2\xB2", false},
        {"COM\xC2\xB3.txt", false},
        {"COM\xC2\xB4", true}, // acute accent, not a superscript digit
        // Invalid UTF-8.
        {"\xFF", false},
        {"a\xC3", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
    };
}

TEST(StoredNames, IsSafeStoredNameTable)
{
    for (const NameCase& c : nameCases()) {
        // Long names are shown by size, so a failure does not print 30000 characters.
        std::string shown = c.name.size() > 40 ? std::to_string(c.name.size()) + " bytes" : c.name;
        EXPECT_EQ(isSafeStoredName(c.name), c.safe) << "name: " << shown;
    }
}

TEST(StoredNames, ReservedDeviceNames)
{
    EXPECT_TRUE(isReservedDeviceName("prn"));
    // Spaces between the device name and the extension are ignored, but a leading space, as in "
    // CON" below, makes a different name.
    EXPECT_TRUE(isReservedDeviceName("Aux   .c"));
    EXPECT_TRUE(isReservedDeviceName("CONOUT$"));
    EXPECT_FALSE(isReservedDeviceName(" CON"));
    EXPECT_FALSE(isReservedDeviceName("CONS"));
    EXPECT_FALSE(isReservedDeviceName("COM"));
    // The superscript digit must end the stem; the x after it makes this an ordinary name.
    EXPECT_FALSE(isReservedDeviceName("LPT\xC2\xB9x"));
    EXPECT_FALSE(isReservedDeviceName(""));
}

TEST(StoredNames, BaseNameUpperAsciiAndPodSuffix)
{
    EXPECT_EQ(baseName("a/b/c.pod"), "c.pod");
    EXPECT_EQ(baseName("c.pod"), "c.pod");
    EXPECT_EQ(baseName("a/"), "");
    // Only a to z change: the two bytes of the accented letter stay, and so does the brace, which
    // follows z in ASCII.
    EXPECT_EQ(upperAscii("ab\xC3\xA4z{"), "AB\xC3\xA4Z{");
    EXPECT_TRUE(hasPodSuffix("game/DATA.pod"));
    EXPECT_TRUE(hasPodSuffix(".PoD"));
    // The dot is part of the suffix, so the bare letters do not count.
    EXPECT_FALSE(hasPodSuffix("pod"));
    EXPECT_FALSE(hasPodSuffix("x.pods"));
}

} // namespace

} // namespace dova
