#pragma once

#include <cstdint>
#include <string>

namespace dova {

// The few path and file facts the job steps need beyond the file-system seam.
// Paths passed in are long forms (toLongPath) unless said otherwise.

// The parent part of a split path made usable on its own: a drive "X:"
// becomes "X:\" on Windows, an empty parent of "/x" becomes "/" on POSIX.
std::wstring usableParent(const std::wstring& parent, bool hadSeparator);
// The long name of an existing path (Windows expands 8.3 short names).
bool longPathName(const std::wstring& path, std::wstring& out);
bool fileSizeOf(const std::wstring& path, std::uint64_t& size);
// Moves a file over an existing one.
bool replaceFile(const std::wstring& from, const std::wstring& to);

} // namespace dova
