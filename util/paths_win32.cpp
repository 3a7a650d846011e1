/*
 * The Windows side of the path functions. toLongPath makes a path absolute and adds the long-path
 * prefix, and displayPath takes that prefix off again. When the system cannot resolve a path, it
 * comes back as given.
 */
#include "util/paths.h"

#include <vector>
#include <windows.h>

namespace dova {

namespace {

bool startsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::wstring toLongPath(const std::wstring& path)
{
    if (startsWith(path, L"\\\\?\\") && path.size() > 3) {
        return path;
    }
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::vector<wchar_t> buffer(needed);
    DWORD length = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
    // The first call counts the terminating null and this one does not, so success means length
    // below needed. A larger value means the result grew between the calls.
    if (length == 0 || length >= needed) {
        return path;
    }
    std::wstring full(buffer.data(), length);
    if (startsWith(full, L"\\\\")) {
        // \\server\share becomes \\?\UNC\server\share, its own two backslashes dropped.
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::wstring displayPath(const std::wstring& path)
{
    // This longer prefix must be tested first, since it also begins with the plain one below.
    if (startsWith(path, L"\\\\?\\UNC\\") && path.size() > 7) {
        return L"\\\\" + path.substr(8);
    }
    if (startsWith(path, L"\\\\?\\") && path.size() > 3) {
        return path.substr(4);
    }
    return path;
}

std::wstring exePath()
{
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A cut path is reported with the full buffer size, so only a smaller length is complete.
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

wchar_t pathSeparator()
{
    return L'\\';
}

bool isPathSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    return folder + pathSeparator() + name;
}

} // namespace dova
