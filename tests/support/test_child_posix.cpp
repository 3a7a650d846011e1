/*
 * One standard stream on a terminal is enough for true.
 */
#include "support/test_child.h"

#include <unistd.h>

namespace testchild {

bool hasConsoleOrTerminal()
{
    return isatty(0) || isatty(1) || isatty(2);
}

} // namespace testchild
