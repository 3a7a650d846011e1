#include "util/system_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace dova {

namespace {

// The processor count covers at least what the standard library sees (a
// count stuck at 1 would run every job on one thread), the memory figures are
// ordered, and the tick count runs in milliseconds: over a sleep it advances
// at least the time slept and no more than a steady clock measured around it.
TEST(SystemInfo, ValuesAgreeWithTheStandardLibrary)
{
    EXPECT_GE(processorCount(), std::max(1u, std::thread::hardware_concurrency()));
    MemoryStatus status = memoryStatus();
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);

    const auto clockBefore = std::chrono::steady_clock::now();
    const std::uint64_t before = tickCountMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t after = tickCountMs();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clockBefore).count();
    EXPECT_GE(after - before, 50u - 16u);  // the Windows tick moves in steps of about 16 ms
    EXPECT_LE(after - before, static_cast<std::uint64_t>(elapsed) + 32u);
}

} // namespace

} // namespace dova
