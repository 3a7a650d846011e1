#pragma once

#include "paq/core/coder_tables.h"

namespace dova {

// The two mixer inputs most maps give for a 12-bit probability q: its
// stretch and its distance from one half, both weighted by the map's scale.
inline int scaledStretch(int q, int scale) { return (stretch(q) * scale) >> 8; }
inline int scaledOffset(int q, int scale) { return ((q - 2048) * scale) >> 9; }

}  // namespace dova
