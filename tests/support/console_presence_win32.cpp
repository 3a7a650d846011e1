/*
 * Also counts a console without a window, by asking for its attached processes.
 */
#include "support/console_presence.h"

#include <windows.h>

namespace dova {

namespace testsupport {

bool hasConsoleOrTerminal()
{
    DWORD id = 0;
    return GetConsoleWindow() != nullptr || GetConsoleProcessList(&id, 1) != 0;
}

} // namespace testsupport

} // namespace dova
