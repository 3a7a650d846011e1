#pragma once

#include <string>
#include <vector>

namespace dova {

// Creates every missing folder of a path; true when the path then is a folder.
// The folders it made are added to created (outermost first) when given.
bool createFolderChain(const std::wstring& path, std::vector<std::wstring>* created = nullptr);

// The folder that holds path: "" when path has no separator, the root
// folder itself for "/x" or "C:\x".
std::wstring parentFolder(const std::wstring& path);

// Removes the folders createFolderChain made, innermost first, where they are
// still empty.
void removeCreatedFolders(std::vector<std::wstring>& created);

// Deletes a folder with everything in it, never following links; reports nothing.
void removeFolderTree(const std::wstring& path);

} // namespace dova
