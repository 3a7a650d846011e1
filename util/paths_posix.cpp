/*
 * The POSIX side of the path functions. A relative path is joined to the current folder and then
 * normalised as text, so it need not exist on disk. Paths from the system arrive as bytes and pass
 * through fromUtf8.
 */
#include "util/paths.h"

#include "util/utf.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace dova {

namespace {

std::wstring currentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            return fromUtf8(buffer.data());
        }
        // ERANGE means the buffer was too small, so it is doubled and tried again. Other errors
        // give an empty string, which toLongPath takes as no known folder.
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Drops "." and empty components and lets ".." take away the component
// before it, without looking at the disk (so links are not resolved).
std::wstring normalise(const std::wstring& absolute)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    // For "/a/./b/../c" the parts go a, then b in and out again, then c, which gives "/a/c".
    while (start <= absolute.size()) {
        std::size_t slash = absolute.find(L'/', start);
        if (slash == std::wstring::npos) {
            slash = absolute.size();
        }
        std::wstring part = absolute.substr(start, slash - start);
        if (part == L"..") {
            // At the root there is nothing to take away, so "/../a" becomes "/a".
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != L".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    std::wstring out;
    for (const std::wstring& part : parts) {
        out += L'/';
        out += part;
    }
    return out.empty() ? L"/" : out;
}

} // namespace

std::wstring toLongPath(const std::wstring& path)
{
    // An empty path stays empty; joined to the current folder it would name that folder instead.
    if (path.empty()) {
        return path;
    }
    if (path[0] == L'/') {
        return normalise(path);
    }
    std::wstring base = currentFolder();
    if (base.empty()) {
        return path;
    }
    return normalise(base + L"/" + path);
}

std::wstring displayPath(const std::wstring& path)
{
    return path;
}

std::wstring exePath()
{
    std::vector<char> buffer(1024);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        // readlink cuts a long target without an error and adds no terminator. A completely filled
        // buffer may thus hold a cut path, and the length is passed on explicitly.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return fromUtf8(std::string(buffer.data(), static_cast<std::size_t>(n)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

wchar_t pathSeparator()
{
    return L'/';
}

bool isPathSeparator(wchar_t c)
{
    return c == L'/';
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    return folder + pathSeparator() + name;
}

} // namespace dova
