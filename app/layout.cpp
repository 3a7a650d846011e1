/*
 * Computes pixel rectangles for the window's controls from client size, DPI, UI state and measured
 * radio widths, without touching a window. Rows are stacked downwards from the top edge, the last
 * row is anchored to the bottom edge, and the result box takes the height between them.
 */
#include "app/layout.h"

#include <algorithm>
#include <cstdint>

namespace dova {

int scaleForDpi(int value, unsigned dpi)
{
    // MulDiv's rounding: half away from zero.
    std::int64_t product = static_cast<std::int64_t>(value) * dpi;
    // Half of 96, added before the division: 5 at 144 DPI gives 720 + 48 = 768, so 8, and -5 gives
    // -8.
    std::int64_t half = 48;
    return static_cast<int>(product >= 0 ? (product + half) / 96 : -((-product + half) / 96));
}

Layout layoutControls(const LayoutInput& in)
{
    auto S = [&in](int v) { return scaleForDpi(v, in.dpi); };
    Layout out;
    auto place = [&out](int id, int x, int y, int w, int h) { out.rects[id - kFirstControl] = {x, y, w, h}; };
    const int W = in.clientWidth;
    const int H = in.clientHeight;

    const int m = S(16);
    // The column is at most 640 scaled pixels wide, is centred, and shrinks with a narrow window.
    const int w = std::min(S(640), W - 2 * m);
    const int x = (W - w) / 2;
    place(IdDropZone, x, m, w, S(104));

    const int y1 = m + S(104) + S(12);
    const int b = (w - 2 * S(10)) / 3;
    place(IdOpenArchive, x, y1, b, S(32));
    place(IdPackFiles, x + b + S(10), y1, b, S(32));
    // Placed from the right edge so that the pixels lost in the division by three fall into the
    // gap: with w = 640 at 96 DPI, b is 206 and the last gap is 12 instead of 10.
    place(IdPackFolder, x + w - b, y1, b, S(32));

    const int y2 = y1 + S(32) + S(14);
    place(IdStatus, x, y2, w, S(20));

    const int y3 = y2 + S(22);
    const int h = S(30);
    const int r1 = in.radioNormalWidth;
    const int r2 = in.radioBestWidth;
    place(IdNormal, x, y3, r1, h);
    place(IdBest, x + r1 + S(24), y3, r2, h);
    const int startX = x + w - S(8) - S(120) - S(90);
    // Start and Stop drop to a second row only in ReadyToPack, when the radios plus a 12 gap would
    // run into Start.
    out.startStopWrapped = in.state == UiState::ReadyToPack && x + r1 + S(24) + r2 + S(12) > startX;
    const int buttonsY = out.startStopWrapped ? y3 + h + S(6) : y3;
    place(IdStart, startX, buttonsY, S(120), h);
    place(IdStop, x + w - S(90), buttonsY, S(90), h);

    place(IdProgress, x, y3 + S(6), w - S(90) - S(10), S(18));

    const int hr = out.startStopWrapped ? S(6) + 2 * h : h;
    const int lineY = H - m - S(30);
    const int bottomLimit = H - m - S(30) - S(36) - S(14);
    const int y5 = y3 + hr + S(10);
    place(IdResult, x, y5, w, std::max(bottomLimit - y5, S(40)));
    // Follows the bottom of the result box, including when its minimum height of 40 pushes it past
    // bottomLimit.
    place(IdOpenFolder, x, std::max(bottomLimit, y5 + S(40)) + S(4), S(150), S(30));

    place(IdSeparator, x, lineY - S(10), w, 2);

    place(IdRemove, x + w - S(100), lineY, S(100), S(30));
    const int linkX = in.removeShown ? x + w - S(8) - S(300) - S(100) : x + w - S(300);
    place(IdLink, linkX, lineY, S(300), S(30));
    int textWidth = w - S(12);
    if (in.linkButtonShown) {
        textWidth -= S(300) + S(8);
    }
    if (in.removeShown) {
        textWidth -= S(100);
    }
    place(IdAssociationText, x, lineY + S(5), textWidth, S(22));
    return out;
}

} // namespace dova
