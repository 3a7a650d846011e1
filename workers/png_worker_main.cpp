#include "workers/png_worker_main.h"

namespace dova {

int pngWorkerMain(int, wchar_t**)
{
    // PNG rebuilding is not built into this program yet: no request can be
    // served, and the launcher sees a failed child.
    return 2;
}

} // namespace dova
