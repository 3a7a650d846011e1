#pragma once

#include <string>

namespace dova {

// Long form of a path (Windows: \\?\ and \\?\UNC\ prefixes; POSIX: the
// absolute path, made from the current folder and lexically normalised, links
// not resolved) and the form shown to a user (POSIX: unchanged).
std::wstring toLongPath(const std::wstring& path);
std::wstring displayPath(const std::wstring& path);
bool pathExists(const std::wstring& path);
std::wstring exePath();
// The separator the platform puts between a folder and a name.
wchar_t pathSeparator();
// Whether c separates path components here ("\\" and "/" on Windows, "/" on POSIX).
bool isPathSeparator(wchar_t c);
// Removes trailing separators while the path is longer than 3 characters,
// so that a drive root keeps its backslash.
std::wstring trimTrailingSeparators(const std::wstring& path);
// folder + the platform's separator + name.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);

} // namespace dova
