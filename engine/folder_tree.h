#pragma once

#include <string>

namespace dova {

// Creates every missing folder of a path; true when the path then is a folder.
bool createFolderChain(const std::wstring& path);
// Deletes a folder with everything in it, never following links; reports nothing.
void removeFolderTree(const std::wstring& path);

} // namespace dova
