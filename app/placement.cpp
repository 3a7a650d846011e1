/*
 * Decides whether a remembered window position can be used on the monitors present now. It checks
 * the size, finds the monitor that holds most of the title strip, and then requires enough of that
 * strip on the monitor's work area. A failed check gives an empty result.
 */
#include "app/placement.h"

#include <algorithm>

namespace dova {

namespace {

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b)
{
    ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    // Rectangles that are apart or only touch give an all-zero one, so its area and width are 0.
    if (r.right <= r.left || r.bottom <= r.top) {
        return {};
    }
    return r;
}

std::int64_t area(const ScreenRect& r)
{
    return static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
}

} // namespace

std::optional<WindowPlacementChoice> usablePlacement(const StoredPlacement& stored,
                                                     const std::vector<MonitorArea>& monitors)
{
    if (!stored.left || !stored.top || !stored.right || !stored.bottom) {
        return std::nullopt;
    }
    ScreenRect rect{*stored.left, *stored.top, *stored.right, *stored.bottom};
    // Widened before subtracting, because stored edges can be far enough apart to overflow 32
    // bits.
    std::int64_t width = static_cast<std::int64_t>(rect.right) - rect.left;
    std::int64_t height = static_cast<std::int64_t>(rect.bottom) - rect.top;
    if (width < 200 || width > 20000 || height < 150 || height > 20000) {
        return std::nullopt;
    }
    // The monitor the strip is on is the one it overlaps most, as the
    // system picks it.
    ScreenRect strip{rect.left, rect.top, rect.right, rect.top + 30};
    const MonitorArea* best = nullptr;
    std::int64_t bestArea = 0;
    for (const MonitorArea& monitor : monitors) {
        std::int64_t a = area(intersection(strip, monitor.monitor));
        // Starting from 0 with a strict comparison ignores monitors without overlap, and on a tie
        // the earlier one wins.
        if (a > bestArea) {
            bestArea = a;
            best = &monitor;
        }
    }
    if (!best) {
        return std::nullopt;
    }
    ScreenRect onWork = intersection(strip, best->work);
    // A window from 1850 to 2650 on a work area ending at 1920 shows 70 pixels and is refused.
    if (onWork.right - onWork.left < 100) {
        return std::nullopt;
    }
    return WindowPlacementChoice{rect, stored.maximized != 0};
}

} // namespace dova
