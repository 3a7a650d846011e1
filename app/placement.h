#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace dova {

struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// One monitor: its whole area and its work area (without the taskbar).
struct MonitorArea {
    ScreenRect monitor;
    ScreenRect work;
};

// The values stored for the window; an edge is empty when it was missing or
// not a 4-byte number.
struct StoredPlacement {
    std::optional<std::int32_t> left;
    std::optional<std::int32_t> top;
    std::optional<std::int32_t> right;
    std::optional<std::int32_t> bottom;
    std::uint32_t maximized = 0;
};

struct WindowPlacementChoice {
    ScreenRect normal;
    bool maximized = false;
};

// The stored placement when it still makes sense: a sane size and a title
// strip at least 100 pixels of which lie on the work area of the monitor it
// is on.
std::optional<WindowPlacementChoice> usablePlacement(const StoredPlacement& stored,
                                                     const std::vector<MonitorArea>& monitors);

} // namespace dova
