#pragma once

#include <atomic>

namespace dova {

// Raised by the first Ctrl+C (Windows console), SIGINT or SIGTERM (POSIX), so
// that a running job stops through its Log and removes what it wrote; the
// second one ends the process at once.
std::atomic<bool>& stopSignalFlag();
void installStopSignalHandler();

} // namespace dova
