/*
 * Path helpers for the job steps: some work on text alone, others ask the file system. The ones
 * that look at the disk convert to long form themselves, so callers may pass either form. Failures
 * are reported by a false result or, when counting, by leaving the item out.
 */
#include "app/path_tools.h"

#include "app/platform_paths.h"
#include "util/file_system.h"
#include "util/paths.h"

#include <vector>

namespace dova {

std::wstring stripTrailingQuotes(const std::wstring& path)
{
    std::wstring out = path;
    while (!out.empty() && out.back() == L'"') {
        out.pop_back();
    }
    return out;
}

std::wstring childPath(const std::wstring& parent, const std::wstring& name)
{
    if (parent.empty() || isPathSeparator(parent.back())) {
        return parent + name;
    }
    return joinPath(parent, name);
}

// Nothing is created or reserved here, so the name is free only at the moment of the check. out is
// written only on success.
bool findFreeName(const std::wstring& parent, const std::wstring& base, const std::wstring& extension,
                  const std::wstring& guard, std::wstring& out)
{
    FileSystem& fs = fileSystem();
    for (int i = 1; i <= 999; ++i) {
        // The first try has no number, so numbering starts at " (2)".
        std::wstring suffix = i == 1 ? std::wstring() : L" (" + std::to_wstring(i) + L")";
        std::wstring candidate = childPath(parent, base + suffix + extension);
        if (!fs.attributes(toLongPath(candidate)).exists && !fs.attributes(toLongPath(candidate + guard)).exists) {
            out = candidate;
            return true;
        }
    }
    return false;
}

// "C:\dir\f.txt" gives "C:\dir" and "f.txt". A path that ends with a separator gives an empty
// name.
void splitPath(const std::wstring& path, std::wstring& parent, std::wstring& name)
{
    std::size_t at = path.size();
    while (at > 0 && !isPathSeparator(path[at - 1])) {
        --at;
    }
    if (at == 0) {
        parent = L".";
        name = path;
        return;
    }
    // The separator itself is dropped, which would turn "/x" into an empty parent and "C:\x" into
    // "C:"; usableParent repairs both on their platform.
    parent = usableParent(path.substr(0, at - 1), true);
    name = path.substr(at);
}

bool longPathOfExisting(const std::wstring& path, std::wstring& out)
{
    std::wstring longName;
    if (!longPathName(toLongPath(path), longName)) {
        return false;
    }
    out = displayPath(longName);
    return true;
}

// Adds to the caller's totals without resetting them, so one pair of counters can be carried over
// several inputs. A missing path adds nothing.
void countFilesAndBytes(const std::wstring& path, std::uint64_t& files, std::uint64_t& bytes)
{
    FileSystem& fs = fileSystem();
    std::wstring root = toLongPath(path);
    PathAttributes attributes = fs.attributes(root);
    if (!attributes.exists) {
        return;
    }
    // An explicit list of folders still to visit: an unpacked archive can
    // nest folders thousands deep.
    std::vector<std::wstring> pending;
    auto countFile = [&](const std::wstring& file) {
        std::uint64_t size = 0;
        // A file whose size cannot be read is left out of both totals, which keeps them
        // consistent.
        if (fileSizeOf(file, size)) {
            ++files;
            bytes += size;
        }
    };
    if (attributes.isFolder) {
        pending.push_back(root);
    } else {
        countFile(root);
    }
    std::vector<FolderItem> items;
    while (!pending.empty()) {
        // Moved out before pop_back, which destroys the element. Taking from the back visits the
        // newest folder first.
        std::wstring folder = std::move(pending.back());
        pending.pop_back();
        items.clear();
        // A folder that cannot be listed is skipped and the count goes on.
        if (!fs.listFolder(folder, items)) {
            continue;
        }
        for (const FolderItem& item : items) {
            std::wstring child = childPath(folder, item.name);
            if (item.kind == ItemKind::Folder) {
                pending.push_back(std::move(child));
            } else if (item.kind == ItemKind::File) {
                // Items of other kinds are neither counted nor entered.
                countFile(child);
            }
        }
    }
}

bool isExistingFolder(const std::wstring& path)
{
    PathAttributes attributes = fileSystem().attributes(toLongPath(path));
    return attributes.exists && attributes.isFolder;
}

bool isExistingFile(const std::wstring& path)
{
    PathAttributes attributes = fileSystem().attributes(toLongPath(path));
    return attributes.exists && !attributes.isFolder;
}

} // namespace dova
