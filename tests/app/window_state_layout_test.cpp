/*
 * Checks the window's logic as plain data, without opening a window: which controls five UI states
 * show, enable and label, and where each control is placed. The first test compares hand-written
 * rows with what uiStateChanges returns. The layout tests fill a LayoutInput through input(), pass
 * it to layoutControls and look up rectangles by control id, so the tests share no state. Expected
 * positions are written as sums of margins, row heights and gaps, at 96 DPI and at 144 DPI, where
 * they grow by half.
 */
#include "app/layout.h"
#include "app/ui_state.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// The change expected for one control. An empty optional is no wildcard: it is compared like a
// value, so it demands that the state leaves that property alone.
struct Expect {
    int id;
    std::optional<bool> shown;
    std::optional<bool> enabled;
    std::optional<std::wstring> text;
};

TEST(UiStateTable, EveryStateSetsItsControls)
{
    using S = UiState;
    struct Row {
        UiState state;
        std::vector<Expect> expect;
    };
    // Idle, for example, must hide Stop but say nothing about whether Open folder is shown, while
    // Stopping keeps Stop visible and disables it.
    const Row rows[] = {
        {S::Idle,
         {{IdOpenArchive, {}, true, {}}, {IdNormal, false, {}, {}}, {IdStart, false, {}, {}}, {IdStop, false, {}, {}},
          {IdProgress, false, {}, {}}, {IdStatus, false, {}, {}}, {IdOpenFolder, {}, {}, {}}}},
        {S::ReadyToPack,
         {{IdPackFolder, {}, true, {}}, {IdNormal, true, {}, {}}, {IdBest, true, {}, {}},
          {IdStart, true, {}, L"Start packing"}, {IdStop, true, true, L"Cancel"}, {IdProgress, false, {}, {}},
          {IdStatus, true, {}, {}}, {IdOpenFolder, false, {}, {}}}},
        {S::ReadyToUnpack,
         {{IdPackFiles, {}, true, {}}, {IdNormal, false, {}, {}}, {IdStart, true, {}, L"Unpack\u2026"},
          {IdStop, true, true, L"Cancel"}, {IdProgress, false, {}, {}}, {IdOpenFolder, false, {}, {}}}},
        {S::Working,
         {{IdOpenArchive, {}, false, {}}, {IdPackFolder, {}, false, {}}, {IdNormal, false, {}, {}},
          {IdStart, false, {}, {}}, {IdStop, true, true, L"Stop"}, {IdProgress, true, {}, {}},
          {IdStatus, true, {}, {}}, {IdOpenFolder, false, {}, {}}}},
        {S::Stopping,
         {{IdPackFiles, {}, false, {}}, {IdStop, true, false, L"Stop"}, {IdProgress, true, {}, {}},
          {IdOpenFolder, false, {}, {}}}},
    };
    for (const Row& row : rows) {
        UiStateChanges changes = uiStateChanges(row.state);
        for (const Expect& e : row.expect) {
            // The changes are indexed by distance from the first control id, so an id below
            // kFirstControl must not appear in a row.
            const ControlChange& c = changes[e.id - kFirstControl];
            SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(row.state) << " control " << e.id);
            EXPECT_EQ(c.shown, e.shown);
            EXPECT_EQ(c.enabled, e.enabled);
            EXPECT_EQ(c.text, e.text);
        }
        // The status and result texts belong to their callers.
        EXPECT_FALSE(changes[IdStatus - kFirstControl].text);
        EXPECT_FALSE(changes[IdResult - kFirstControl].text);
        // Whether the result is shown is left to the callers too, in all five states.
        EXPECT_FALSE(changes[IdResult - kFirstControl].shown);
    }
}

// The radio widths are pixels at the given DPI, so a caller that raises dpi has to scale them
// itself. Fields not set here keep the defaults of LayoutInput.
LayoutInput input(int width, int height, unsigned dpi, UiState state, int radio1, int radio2)
{
    LayoutInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.dpi = dpi;
    in.state = state;
    in.radioNormalWidth = radio1;
    in.radioBestWidth = radio2;
    return in;
}

TEST(Layout, ContentColumnCentredAndNarrowed)
{
    struct Case {
        int width;
        unsigned dpi;
        int x;
        int w;
    };
    // The margin is taken off both sides first, 580 - 2 * 16 = 548, and the cap comes after: at
    // 150 % the 1200 wide window keeps 960 and splits the other 240 into 120 a side.
    const Case cases[] = {
        {580, 96, 16, 548},   // the starting window: narrower than 672
        {900, 96, 130, 640},  // wide: 640 units, centred
        {672, 96, 16, 640},   // exactly both
        {870, 144, 24, 822},  // 150 %: margin 24, column up to 960
        {1200, 144, 120, 960},
    };
    for (const Case& c : cases) {
        Layout l = layoutControls(input(c.width, 700, c.dpi, UiState::Idle, 100, 150));
        EXPECT_EQ(l[IdDropZone].x, c.x) << c.width;
        EXPECT_EQ(l[IdDropZone].width, c.w) << c.width;
        EXPECT_EQ(l[IdResult].width, c.w);
        EXPECT_EQ(l[IdSeparator].height, 2); // pixels, never scaled
    }
}

TEST(Layout, ScaledByDpi)
{
    Layout a = layoutControls(input(1000, 800, 96, UiState::ReadyToPack, 100, 150));
    // Everything that goes in is 1.5 times the first call, the measured radio widths included, so
    // everything that comes out has to be as well.
    Layout b = layoutControls(input(1500, 1200, 144, UiState::ReadyToPack, 150, 225));
    for (int id : {IdDropZone, IdOpenArchive, IdPackFiles, IdStatus, IdNormal, IdBest, IdStart, IdStop, IdProgress,
                   IdResult, IdOpenFolder, IdLink}) {
        // Within one pixel: the three pick buttons share the column by
        // integer division.
        EXPECT_NEAR(b[id].x, a[id].x * 1.5, 1) << id;
        EXPECT_EQ(b[id].y, a[id].y * 3 / 2) << id;
        EXPECT_NEAR(b[id].width, a[id].width * 1.5, 1) << id;
        EXPECT_EQ(b[id].height, a[id].height * 3 / 2) << id;
    }
    EXPECT_EQ(scaleForDpi(10, 120), 13); // 12.5 rounds up, as MulDiv does
    EXPECT_EQ(scaleForDpi(104, 144), 156);
}

TEST(Layout, StartAndStopWrapOnlyInReadyToPack)
{
    // 580 wide at 96 DPI: column 548, Start at 16 + 548 - 218 = 346.
    const int wideRadios[2] = {150, 200};
    // The radios need 16 + 150 + 24 + 200 + 12 = 402, which is past Start's 346, so Start and Stop
    // move to a row of their own.
    Layout packing = layoutControls(input(580, 500, 96, UiState::ReadyToPack, wideRadios[0], wideRadios[1]));
    EXPECT_TRUE(packing.startStopWrapped);
    EXPECT_EQ(packing[IdStart].y, packing[IdNormal].y + 30 + 6);
    EXPECT_EQ(packing[IdStop].y, packing[IdStart].y);
    // Two rows of 30 with 6 between them, then a gap of 10: wrapping puts the result 36 lower than
    // the single row does.
    EXPECT_EQ(packing[IdResult].y, packing[IdNormal].y + 6 + 60 + 10);

    // The radios are hidden in this state, so the same widths must not push Start down.
    Layout unpacking = layoutControls(input(580, 500, 96, UiState::ReadyToUnpack, wideRadios[0], wideRadios[1]));
    EXPECT_FALSE(unpacking.startStopWrapped);
    EXPECT_EQ(unpacking[IdStart].y, unpacking[IdNormal].y);
    EXPECT_EQ(unpacking[IdResult].y, unpacking[IdNormal].y + 30 + 10);

    // Short radios leave them on the radio row; exactly touching does not wrap.
    Layout fits = layoutControls(input(580, 500, 96, UiState::ReadyToPack, 100, 346 - 16 - 100 - 24 - 12));
    // 16 + 100 + 24 + 194 + 12 is exactly 346. The next case is one pixel wider, reaches 347 and
    // wraps.
    EXPECT_FALSE(fits.startStopWrapped);
    Layout over = layoutControls(input(580, 500, 96, UiState::ReadyToPack, 100, 346 - 16 - 100 - 24 - 11));
    EXPECT_TRUE(over.startStopWrapped);

    // The same at 150 %.
    Layout scaled = layoutControls(input(870, 750, 144, UiState::ReadyToPack, 225, 300));
    // Start would be at 24 + 822 - 327 = 519, and the radios need 24 + 225 + 36 + 300 + 18 = 603.
    EXPECT_TRUE(scaled.startStopWrapped);
    EXPECT_EQ(scaled[IdStart].y, scaled[IdNormal].y + 45 + 9);
}

TEST(Layout, ResultNeverBelowFortyUnits)
{
    for (unsigned dpi : {96u, 144u}) {
        // At height 100 the bottom limit is 100 - 16 - 30 - 36 - 14 = 4, far above the result's
        // top, so the minimum height has to win over the limit.
        for (int height : {100, 300, 400, 500, 900}) {
            Layout l = layoutControls(input(700, height, dpi, UiState::ReadyToPack, 200, 200));
            int s40 = scaleForDpi(40, dpi);
            EXPECT_GE(l[IdResult].height, s40) << height << " " << dpi;
            // Open folder sits below the result text, never over it.
            EXPECT_GE(l[IdOpenFolder].y, l[IdResult].y + s40 + scaleForDpi(4, dpi));
        }
    }
    // A tall window puts Open folder at the bottom limit.
    Layout tall = layoutControls(input(700, 900, 96, UiState::Idle, 100, 100));
    // That is 808, 4 below the result's lower edge at 804.
    EXPECT_EQ(tall[IdOpenFolder].y, 900 - 16 - 30 - 36 - 14 + 4);
    EXPECT_EQ(tall[IdResult].y + tall[IdResult].height, 900 - 16 - 30 - 36 - 14);
}

TEST(Layout, AssociationRow)
{
    struct Case {
        bool link;
        bool remove;
        int linkX;     // from the column's left edge
        int textWidth;
    };
    // Column 640 wide at x 30 (700 wide client).
    const Case cases[] = {
        {true, false, 640 - 300, 640 - 12 - 308},
        {true, true, 640 - 8 - 300 - 100, 640 - 12 - 308 - 100},
        {false, true, 640 - 8 - 300 - 100, 640 - 12 - 100},
    };
    for (const Case& c : cases) {
        LayoutInput in = input(700, 600, 96, UiState::Idle, 100, 100);
        in.linkButtonShown = c.link;
        in.removeShown = c.remove;
        Layout l = layoutControls(in);
        // Positions are checked for hidden buttons too: the link in the third case, Remove in the
        // first.
        EXPECT_EQ(l[IdLink].x - 30, c.linkX);
        // With both buttons the text gets 220, 12 less than the link's offset of 232. With Remove
        // alone it grows to 528, 12 less than Remove's 540.
        EXPECT_EQ(l[IdAssociationText].width, c.textWidth);
        EXPECT_EQ(l[IdRemove].x - 30, 540);
        EXPECT_EQ(l[IdLink].y, 600 - 16 - 30);
        EXPECT_EQ(l[IdSeparator].y, 600 - 16 - 30 - 10);
    }
}

} // namespace
} // namespace dova
