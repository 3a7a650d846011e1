/*
 * Asks Windows for the process's handle count, and gives 0 when the call fails.
 */
#include "open_handles.h"

#include <windows.h>

namespace dova {

std::size_t openHandleCount()
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

} // namespace dova
