/*
 * One terminal among input, output and error is enough.
 */
#include "support/console_presence.h"

#include <unistd.h>

namespace dova {

namespace testsupport {

bool hasConsoleOrTerminal()
{
    return isatty(0) || isatty(1) || isatty(2);
}

} // namespace testsupport

} // namespace dova
