#include "app/failure_reports.h"

namespace dova {

void silenceFailureReports()
{
    // Nothing on POSIX shows a box; a failure ends the process with its signal.
}

} // namespace dova
