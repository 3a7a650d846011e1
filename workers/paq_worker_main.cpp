#include "workers/paq_worker_main.h"

namespace dova {

int paqWorkerMain(int, wchar_t**)
{
    // The Best-mode coder is not built into this program yet: no request can
    // be served, and the launcher sees a failed child.
    return 2;
}

} // namespace dova
