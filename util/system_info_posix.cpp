/*
 * Answers processor and memory queries from sysconf and /proc/meminfo, and ticks from the
 * monotonic clock. If a query fails, processorCount gives 1, while memoryStatus falls back to free
 * pages or to zeros.
 */
#include "util/system_info.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace dova {

namespace {

// MemAvailable counts reclaimable cache as Windows' available memory does;
// free pages alone would understate it badly.
bool memAvailable(std::uint64_t& bytes)
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) {
        return false;
    }
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kib = 0;
        // The result is 1 only when the label matched and a number was read. The value is in KiB,
        // so 2048 becomes 2097152 bytes.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = static_cast<std::uint64_t>(kib) * 1024;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

unsigned processorCount()
{
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

MemoryStatus memoryStatus()
{
    MemoryStatus status;
    long pageSize = ::sysconf(_SC_PAGESIZE);
    long total = ::sysconf(_SC_PHYS_PAGES);
    if (pageSize <= 0 || total <= 0) {
        return status;
    }
    // Both factors are widened before multiplying, since the product can exceed a 32-bit long.
    status.totalPhysical = static_cast<std::uint64_t>(total) * static_cast<std::uint64_t>(pageSize);
    std::uint64_t available = 0;
    if (!memAvailable(available)) {
        long freePages = ::sysconf(_SC_AVPHYS_PAGES);
        available = freePages > 0 ? static_cast<std::uint64_t>(freePages) * static_cast<std::uint64_t>(pageSize) : 0;
    }
    // The two figures come from separate sources, so available is capped at the total.
    status.availablePhysical = available < status.totalPhysical ? available : status.totalPhysical;
    return status;
}

std::uint64_t tickCountMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 345678901 ns give 2000 + 345 = 2345; the fraction of a millisecond is dropped.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

} // namespace dova
