/*
 * Looks for a console window, then for processes attached to a console.
 */
#include "support/test_child.h"

#include <windows.h>

namespace testchild {

bool hasConsoleOrTerminal()
{
    DWORD id = 0;
    return GetConsoleWindow() != nullptr || GetConsoleProcessList(&id, 1) != 0;
}

} // namespace testchild
