/*
 * Ends and watches processes through Win32 handles. A WatchedProcess keeps its handle as an
 * integer from construction to destruction, with 0 for a failed open, so isOpen should be asked
 * before waiting.
 */
#include "support/process_watch.h"

#include <windows.h>

namespace dova::testsupport {

std::uint32_t currentProcessId()
{
    return GetCurrentProcessId();
}

bool killProcess(std::uint32_t id)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!process)
        return false;
    const bool ended = TerminateProcess(process, 1) != 0;
    CloseHandle(process);
    return ended;
}

// An open handle keeps the id from naming another process.
WatchedProcess::WatchedProcess(std::uint32_t id)
    : handle_(reinterpret_cast<std::intptr_t>(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)))
{
}

WatchedProcess::~WatchedProcess()
{
    // Closing the handle does not end the process.
    if (handle_)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool WatchedProcess::isOpen() const
{
    return handle_ != 0;
}

bool WatchedProcess::waitForEnd(double seconds)
{
    // Whole milliseconds, the rest cut off: 0.5 seconds waits 500.
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), static_cast<DWORD>(seconds * 1000)) == WAIT_OBJECT_0;
}

void WatchedProcess::kill()
{
    TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
}

} // namespace dova::testsupport
