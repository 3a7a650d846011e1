#include "engine/folder_tree.h"

#include "util/file_system.h"
#include "util/paths.h"

namespace dova {

namespace {

// Where the search for separators starts: after "\\?\UNC\" (8), after "\\?\"
// and a drive (6), or after the leading "/" of an absolute POSIX path (1).
std::size_t firstSeparatorSearch(const std::wstring& path)
{
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return 8;
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return 6;
    }
    return 1;
}

} // namespace

bool createFolderChain(const std::wstring& path)
{
    FileSystem& fs = fileSystem();
    std::wstring p = toLongPath(path);
    std::size_t start = firstSeparatorSearch(p);
    if (p.size() > start) {
        for (std::size_t at = p.find(pathSeparator(), start); at != std::wstring::npos;
             at = p.find(pathSeparator(), at + 1)) {
            if (at > 0) {
                fs.createFolder(p.substr(0, at));  // may be a share, a drive or an existing folder
            }
        }
    }
    fs.createFolder(p);
    PathAttributes attributes = fs.attributes(p);
    return attributes.exists && attributes.isFolder;
}

void removeFolderTree(const std::wstring& path)
{
    fileSystem().removeTree(toLongPath(path));
}

} // namespace dova
