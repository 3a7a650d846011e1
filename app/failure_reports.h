#pragma once

namespace dova {

// Before a command-line run starts work: no system error box, no abort
// message box and no fault report may block a script.
void silenceFailureReports();

} // namespace dova
