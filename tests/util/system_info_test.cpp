/*
 * Checks the machine's figures only by relations that hold on any machine, such as a tick count
 * that never goes back.
 */
#include "util/system_info.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

TEST(SystemInfo, PlausibleValues)
{
    EXPECT_GE(processorCount(), 1u);
    MemoryStatus status = memoryStatus();
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    std::uint64_t first = tickCountMs();
    EXPECT_GE(tickCountMs(), first);
}

} // namespace

} // namespace dova
