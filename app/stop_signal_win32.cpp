#include "app/stop_signal.h"

#include <windows.h>

namespace dova {

namespace {

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    if (stopSignalFlag().exchange(true)) {
        // Second press: the system's handler ends the process.
        return FALSE;
    }
    return TRUE;
}

} // namespace

void installStopSignalHandler()
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

} // namespace dova
