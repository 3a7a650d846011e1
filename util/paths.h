#pragma once

#include <string>

// Long form of a path (Windows: \\?\ and \\?\UNC\ prefixes; POSIX: the
// absolute path as it is) and the form shown to a user.
std::wstring toLongPath(const std::wstring& path);
std::wstring displayPath(const std::wstring& path);
bool pathExists(const std::wstring& path);
std::wstring exePath();
