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

bool createFolderChain(const std::wstring& path, std::vector<std::wstring>* created)
{
    FileSystem& fs = fileSystem();
    std::wstring p = toLongPath(path);
    auto create = [&fs, created](const std::wstring& folder) {
        if (fs.createFolder(folder) && created) {
            created->push_back(folder);
        }
    };
    std::size_t start = firstSeparatorSearch(p);
    if (p.size() > start) {
        for (std::size_t at = p.find(pathSeparator(), start); at != std::wstring::npos;
             at = p.find(pathSeparator(), at + 1)) {
            if (at > 0) {
                create(p.substr(0, at));  // may be a share, a drive or an existing folder
            }
        }
    }
    create(p);
    PathAttributes attributes = fs.attributes(p);
    return attributes.exists && attributes.isFolder;
}

void removeFolderTree(const std::wstring& path)
{
    fileSystem().removeTree(toLongPath(path));
}

std::wstring parentFolder(const std::wstring& path)
{
    std::size_t last = path.rfind(pathSeparator());
    if (last == std::wstring::npos) {
        return std::wstring();
    }
    std::wstring parent = path.substr(0, last == 0 ? 1 : last);
    if (parent.back() == L':') {
        parent += pathSeparator();  // a drive: its root folder
    }
    return parent;
}

void removeCreatedFolders(std::vector<std::wstring>& created)
{
    FileSystem& fs = fileSystem();
    while (!created.empty()) {
        fs.removeEmptyFolder(created.back());
        created.pop_back();
    }
}

} // namespace dova
