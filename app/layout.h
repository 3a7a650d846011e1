#pragma once

#include "app/ui_state.h"

#include <array>

namespace dova {

struct ControlRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct LayoutInput {
    int clientWidth = 0;
    int clientHeight = 0;
    unsigned dpi = 96;
    UiState state = UiState::Idle;
    int radioNormalWidth = 0; // measured, in pixels
    int radioBestWidth = 0;
    bool linkButtonShown = true;
    bool removeShown = false;
};

struct Layout {
    // Indexed by control id - kFirstControl.
    std::array<ControlRect, kControlCount> rects{};
    // Start and Stop moved onto their own row below the radios.
    bool startStopWrapped = false;
    const ControlRect& operator[](int id) const { return rects[id - kFirstControl]; }
};

// v scaled from 96 DPI to dpi, rounded.
int scaleForDpi(int value, unsigned dpi);
Layout layoutControls(const LayoutInput& input);

} // namespace dova
