#pragma once

namespace dova {

namespace testsupport {

// Whether this process has a console (Windows) or a terminal on one of its
// standard streams (POSIX).
bool hasConsoleOrTerminal();

} // namespace testsupport

} // namespace dova
