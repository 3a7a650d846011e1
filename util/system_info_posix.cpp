#include "util/system_info.h"

#include <ctime>
#include <sys/sysinfo.h>
#include <unistd.h>

unsigned processorCount()
{
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

MemoryStatus memoryStatus()
{
    MemoryStatus status;
    long pageSize = ::sysconf(_SC_PAGESIZE);
    long available = ::sysconf(_SC_AVPHYS_PAGES);
    long total = ::sysconf(_SC_PHYS_PAGES);
    if (pageSize > 0 && available > 0 && total > 0) {
        status.availablePhysical = static_cast<std::uint64_t>(available) * static_cast<std::uint64_t>(pageSize);
        status.totalPhysical = static_cast<std::uint64_t>(total) * static_cast<std::uint64_t>(pageSize);
    }
    return status;
}

std::uint64_t tickCountMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
