#pragma once

namespace dova {

// Threads the image coder may run at once: the hardware thread count (at
// least 1) unless a test set another figure.
unsigned imageThreadCount();
// Test seam: 0 goes back to the hardware figure. Returns the previous setting.
unsigned setImageThreadCount(unsigned threads);

} // namespace dova
