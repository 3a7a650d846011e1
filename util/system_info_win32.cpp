/*
 * Answers processor, memory and uptime queries directly from Win32, keeping no state between
 * calls.
 */
#include "util/system_info.h"

#include <windows.h>

namespace dova {

unsigned processorCount()
{
    DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // A failed query returns 0, which is reported as 1.
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

MemoryStatus memoryStatus()
{
    MemoryStatus status;
    MEMORYSTATUSEX info{};
    // The call fails unless dwLength is set beforehand.
    info.dwLength = sizeof(info);
    if (GlobalMemoryStatusEx(&info)) {
        status.availablePhysical = info.ullAvailPhys;
        status.totalPhysical = info.ullTotalPhys;
    }
    return status;
}

std::uint64_t tickCountMs()
{
    return GetTickCount64();
}

} // namespace dova
