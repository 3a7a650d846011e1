/*
 * Stores the tree as one flat map from full lower-case path to values. Names are lower-cased on
 * the way in and on lookup, and the relation of parent to child exists only as a path prefix, so
 * the deletions of keys search the map for it.
 */
#include "app/memory_registry.h"

#include "app/lower_case.h"

namespace dova {

namespace {

bool isBelow(const std::wstring& key, const std::wstring& parent)
{
    // The backslash must follow the prefix: "a\b\c" is below "a\b", but "a\bc" is not.
    return key.size() > parent.size() && key.compare(0, parent.size(), parent) == 0 && key[parent.size()] == L'\\';
}

} // namespace

bool MemoryRegistry::keyExists(const std::wstring& key)
{
    return keys.count(toLowerCopy(key)) != 0;
}

std::optional<std::wstring> MemoryRegistry::readString(const std::wstring& key, const std::wstring& name)
{
    auto k = keys.find(toLowerCopy(key));
    if (k == keys.end()) {
        return std::nullopt;
    }
    auto v = k->second.find(toLowerCopy(name));
    if (v == k->second.end()) {
        return std::nullopt;
    }
    return v->second;
}

bool MemoryRegistry::writeString(const std::wstring& key, const std::wstring& name, const std::wstring& text)
{
    // Creating a key creates its parents.
    std::wstring lower = toLowerCopy(key);
    // Each prefix that ends before a backslash becomes a key: "a\b\c" adds "a" and "a\b". Keys
    // already there keep their values.
    for (std::size_t at = lower.find(L'\\'); at != std::wstring::npos; at = lower.find(L'\\', at + 1)) {
        keys[lower.substr(0, at)];
    }
    keys[lower][toLowerCopy(name)] = text;
    return true;
}

bool MemoryRegistry::deleteValue(const std::wstring& key, const std::wstring& name)
{
    auto k = keys.find(toLowerCopy(key));
    // A missing key and a missing value both give false.
    return k != keys.end() && k->second.erase(toLowerCopy(name)) != 0;
}

bool MemoryRegistry::deleteKeyIfEmpty(const std::wstring& key)
{
    std::wstring lower = toLowerCopy(key);
    auto k = keys.find(lower);
    if (k == keys.end() || !k->second.empty()) {
        return false;
    }
    // A key without values may still have subkeys, and erasing it would leave them without a
    // parent.
    for (const auto& entry : keys) {
        if (isBelow(entry.first, lower)) {
            return false;
        }
    }
    keys.erase(k);
    return true;
}

bool MemoryRegistry::deleteTree(const std::wstring& key)
{
    std::wstring lower = toLowerCopy(key);
    bool found = false;
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->first == lower || isBelow(it->first, lower)) {
            // erase returns the next entry, so the loop must not advance again here.
            it = keys.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

} // namespace dova
