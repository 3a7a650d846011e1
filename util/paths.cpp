/*
 * Path helpers that rest on the platform's own toLongPath and isPathSeparator, so one version
 * serves Windows and POSIX.
 */
#include "util/paths.h"

#include "util/file_system.h"

namespace dova {

bool pathExists(const std::wstring& path)
{
    return fileSystem().attributes(toLongPath(path)).exists;
}

std::wstring trimTrailingSeparators(const std::wstring& path)
{
    std::wstring out = path;
    while (out.size() > 3 && isPathSeparator(out.back())) {
        out.pop_back();
    }
    return out;
}

} // namespace dova
