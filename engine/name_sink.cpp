/*
 * Detects names that clash once case is folded, keeping the folded keys of files and folders in
 * two sets. Both entry points register the folders above a name first, so a file and a folder with
 * one key clash in either order.
 */
#include "engine/name_sink.h"

#include "engine/display_name.h"
#include "util/names.h"
#include "util/utf.h"

namespace dova {

bool NameSink::addPrefixes(const std::string& name, bool includeLast)
{
    std::wstring key = caseFoldKey(utf8ToWide(name));
    for (std::size_t at = key.find(L'/'); at != std::wstring::npos; at = key.find(L'/', at + 1)) {
        std::wstring prefix = key.substr(0, at);
        if (files_.count(prefix) != 0) {
            return reportCollision(name);
        }
        // For a/b/c.txt this records a, then a/b; a folder seen before is no collision.
        folders_.insert(std::move(prefix));
    }
    if (includeLast) {
        if (files_.count(key) != 0) {
            return reportCollision(name);
        }
        folders_.insert(key);
    }
    return true;
}

bool NameSink::folder(const std::string& name)
{
    return addPrefixes(name, true);
}

bool NameSink::file(const std::string& name, const std::uint8_t*, std::uint64_t)
{
    if (!addPrefixes(name, false)) {
        return false;
    }
    std::wstring key = caseFoldKey(utf8ToWide(name));
    // Unlike folders, a repeated file key is refused, which the failed insert reveals.
    if (folders_.count(key) != 0 || !files_.insert(key).second) {
        return reportCollision(name);
    }
    return true;
}

bool NameSink::reportCollision(const std::string& name)
{
    return failWith(*log_, L"Two names in this archive would be the same file on a Windows disk (they differ only in case): " +
                               displayName(name));
}

} // namespace dova
