#pragma once

#include <cstdlib>

// Inline, so that the sanitizer test is made with the flags of the file that
// asks (some tools are built with sanitizers whatever the build's flags).
namespace dova {
namespace testsupport {

// True in a sanitizer build: everything runs many times slower.
inline bool sanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// True under sanitizers, under wine or when DOVA_TEST_QUICK is set: the
// large cases shrink.
inline bool quickMode()
{
    if (sanitizerBuild() || std::getenv("DOVA_TEST_QUICK")) {
        return true;
    }
    return std::getenv("WINELOADERNOEXEC") || std::getenv("WINEPREFIX") || std::getenv("WINELOADER");
}

} // namespace testsupport
} // namespace dova
