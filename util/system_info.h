#pragma once

#include <cstdint>

namespace dova {

// Logical processors over all processor groups (at least 1).
unsigned processorCount();
// Physical memory available now and installed, in bytes.
struct MemoryStatus {
    std::uint64_t availablePhysical = 0;
    std::uint64_t totalPhysical = 0;
};
MemoryStatus memoryStatus();
// Milliseconds from a monotonic clock (GetTickCount64 on Windows).
std::uint64_t tickCountMs();

} // namespace dova
