/*
 * Holds the process-wide stop flag, which starts out false.
 */
#include "app/stop_signal.h"

namespace dova {

std::atomic<bool>& stopSignalFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace dova
