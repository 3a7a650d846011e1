/*
 * POSIX side of the path helpers: names are converted to UTF-8 for each system call, and failures
 * come back as false with the output left alone.
 */
#include "app/platform_paths.h"

#include "util/utf.h"

#include <cstdio>
#include <sys/stat.h>

namespace dova {

std::wstring usableParent(const std::wstring& parent, bool hadSeparator)
{
    if (parent.empty() && hadSeparator) {
        return L"/";
    }
    return parent;
}

bool longPathName(const std::wstring& path, std::wstring& out)
{
    struct stat st;
    if (path.empty() || ::stat(toUtf8(path).c_str(), &st) != 0) {
        return false;
    }
    // There are no short names to expand here, so an existing path is its own long name.
    out = path;
    return true;
}

bool fileSizeOf(const std::wstring& path, std::uint64_t& size)
{
    struct stat st;
    if (::stat(toUtf8(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool replaceFile(const std::wstring& from, const std::wstring& to)
{
    // rename replaces an existing target in one step, but fails between different file systems.
    return std::rename(toUtf8(from).c_str(), toUtf8(to).c_str()) == 0;
}

} // namespace dova
