#include "app/stop_signal.h"

std::atomic<bool>& stopSignalFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}
