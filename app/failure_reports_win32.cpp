#include "app/failure_reports.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>

namespace dova {

namespace {

// abort() raises SIGABRT first; ending here, with abort's own exit code,
// skips the runtime's message box and its fault report. (The runtime's
// _set_abort_behavior is not in the msvcrt that mingw-w64 links against.)
extern "C" void quietAbort(int)
{
    _exit(3);
}

} // namespace

void silenceFailureReports()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    _set_error_mode(_OUT_TO_STDERR); // assertion and runtime-error texts go to stderr, not to a box
    std::signal(SIGABRT, quietAbort);
}

} // namespace dova
