/*
 * Checks two readers of outside values that must cope with nonsense: the number in a test variable
 * and the saved window placement. Both get their input as arguments, so neither the environment
 * nor the real screens matter. The tables sit right at the limits, with neighbouring values on
 * both sides, so that a shifted comparison is noticed.
 */
#include "app/placement.h"
#include "app/test_mode.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

TEST(TestVariables, ParsedAsTheWindowReadsThem)
{
    struct Case {
        std::optional<std::wstring> raw;
        std::optional<long> value;
    };
    // No value and 0 are different answers: unset, empty and 32 or more characters give no value,
    // while text without a leading number gives 0. Digits count up to the first other character,
    // and a leading blank already ends the number. The 31 character case is thirty zeros and a 1,
    // the longest text still read.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {L"", std::nullopt},
        {L"1", 1},
        {L"0", 0},
        {L"abc", 0},
        {L"12abc", 12},
        {L"-5", -5},
        {L"+7", 7},
        {L" 3", 0},
        {L"-", 0},
        {std::wstring(31, L'1').replace(0, 30, 30, L'0'), 1},
        {std::wstring(32, L'1'), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testVariableValue(c.raw), c.value) << (c.raw ? std::string(c.raw->begin(), c.raw->end()) : "unset");
    }
}

// Whether the test mode and the pause count, as the two variables' values.
TEST(TestVariables, ModeAndPauseFromValues)
{
    // Any number except 0 switches the mode on, negative ones included; the pause below needs a
    // positive one.
    auto mode = [](const std::optional<std::wstring>& raw) {
        std::optional<long> v = testVariableValue(raw);
        return v && *v != 0;
    };
    auto pause = [](const std::optional<std::wstring>& raw) {
        std::optional<long> v = testVariableValue(raw);
        return v && *v > 0 ? *v : 0;
    };
    EXPECT_TRUE(mode(L"1"));
    EXPECT_TRUE(mode(L"-1"));
    EXPECT_FALSE(mode(L"0"));
    EXPECT_FALSE(mode(L""));
    EXPECT_FALSE(mode(L"abc"));
    EXPECT_FALSE(mode(std::wstring(32, L'1')));
    EXPECT_EQ(pause(L"250"), 250);
    EXPECT_EQ(pause(L"0"), 0);
    EXPECT_EQ(pause(L"-40"), 0);
}

// The second rectangle of each monitor is its work area. On the first it ends at 1040 instead of
// 1080, which leaves 40 pixels for the taskbar.
const std::vector<MonitorArea> kTwoMonitors = {
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}},
};

StoredPlacement stored(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::uint32_t max = 0)
{
    StoredPlacement s;
    s.left = l;
    s.top = t;
    s.right = r;
    s.bottom = b;
    s.maximized = max;
    return s;
}

TEST(Placement, UsableOnlyWhenItMakesSense)
{
    struct Case {
        const char* what;
        StoredPlacement s;
        bool usable;
    };
    StoredPlacement maximizedOnly;
    maximizedOnly.maximized = 1;
    // The helper sets all four edges, so a missing one has to be removed afterwards.
    StoredPlacement threeEdges = stored(10, 10, 800, 600);
    threeEdges.bottom.reset();
    // Width must be 200 to 20000 and height 150 to 20000, and at least 100 pixels of the title
    // strip's width must lie on one work area. The second monitor ends at 3200, so a left edge of
    // 3100 leaves 100 pixels and 3101 only 99.
    const Case cases[] = {
        {"normal", stored(100, 100, 700, 600), true},
        {"199 wide", stored(100, 100, 299, 600), false},
        {"200 wide", stored(100, 100, 300, 600), true},
        {"149 high", stored(100, 100, 700, 249), false},
        {"150 high", stored(100, 100, 700, 250), true},
        {"20001 wide", stored(0, 0, 20001, 600), false},
        {"20001 high", stored(0, 0, 600, 20001), false},
        {"20000 wide, strip on a monitor", stored(-10000, 0, 10000, 600), true},
        {"negative width", stored(700, 100, 100, 600), false},
        {"on the second monitor", stored(2000, 100, 2600, 600), true},
        {"title strip off every monitor", stored(100, 2000, 700, 2500), false},
        {"title strip above every monitor", stored(100, -200, 700, 300), false},
        {"99 px of the strip on a work area", stored(3101, 100, 3701, 600), false},
        {"100 px of the strip on a work area", stored(3100, 100, 3700, 600), true},
        // Across two monitors the strip counts on the one it covers most.
        {"101 px on the second, 99 on the first", stored(1821, 100, 2021, 600), true},
        {"199 px left of the first monitor", stored(-1799, 100, 99, 600), false},
        {"strip under the taskbar", stored(100, 1045, 700, 1500), false},
        {"maximized without edges", maximizedOnly, false},
        {"three edges", threeEdges, false},
    };
    for (const Case& c : cases) {
        std::optional<WindowPlacementChoice> p = usablePlacement(c.s, kTwoMonitors);
        EXPECT_EQ(p.has_value(), c.usable) << c.what;
    }
    // A maximized window still needs valid edges, and they are handed on as its normal rectangle.
    std::optional<WindowPlacementChoice> max = usablePlacement(stored(100, 100, 700, 600, 1), kTwoMonitors);
    ASSERT_TRUE(max);
    EXPECT_TRUE(max->maximized);
    EXPECT_EQ(max->normal.right, 700);
    // Without monitors no placement is usable, however sensible its size.
    EXPECT_FALSE(usablePlacement(stored(100, 100, 700, 600), {}));
}

} // namespace
} // namespace dova
