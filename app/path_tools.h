#pragma once

#include <cstdint>
#include <string>

namespace dova {

// Removes trailing double quotes (cmd passes C:\dest\" for "C:\dest\").
std::wstring stripTrailingQuotes(const std::wstring& path);
// parent + separator + name (no separator after an empty parent or one that
// already ends with a separator).
std::wstring childPath(const std::wstring& parent, const std::wstring& name);

// The first free name parent/base + suffix + extension, the suffix being
// nothing, " (2)", ... " (999)". A name is taken when it or it + guard
// exists; guard is the engine's temporary suffix (".tmp", ".partial").
bool findFreeName(const std::wstring& parent, const std::wstring& base, const std::wstring& extension,
                  const std::wstring& guard, std::wstring& out);
// Splits at the last separator; no separator: parent ".".
void splitPath(const std::wstring& path, std::wstring& parent, std::wstring& name);
// The long form of an existing path, in display form.
bool longPathOfExisting(const std::wstring& path, std::wstring& out);
// Adds the files under path (or the file itself) and their sizes; links to
// folders met inside are not followed.
void countFilesAndBytes(const std::wstring& path, std::uint64_t& files, std::uint64_t& bytes);

bool isExistingFolder(const std::wstring& path);
bool isExistingFile(const std::wstring& path);

} // namespace dova
