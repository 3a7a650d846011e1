/*
 * Decides quick mode from the build first, then the environment, where a variable counts whatever
 * its value.
 */
#include "support/quick_mode.h"

#include <cstdlib>

bool sanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

bool testQuickMode()
{
    if (sanitizerBuild()) return true;
    if (std::getenv("DOVA_TEST_QUICK")) return true;
    return std::getenv("WINELOADERNOEXEC") || std::getenv("WINEPREFIX") || std::getenv("WINELOADER");
}
