/*
 * Reads the peak working set, already in bytes; a failed query gives 0.
 */
#include "tools/peak_memory.h"

#include <windows.h>
#include <psapi.h>

std::uint64_t peakProcessMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}
