#pragma once

#include <cstdint>

namespace dova {

// zlib-style search limits per compression level.
struct LevelRow {
    int good;
    int lazy; // fast levels: the longest match still inserted whole
    int nice;
    int chain;
    bool fast;
};

// Rows 1..9; any other level uses row 9 in lazy mode.
const LevelRow& levelRow(int compLevel);

} // namespace dova
