#pragma once

#include <optional>
#include <string>

namespace dova {

// The per-user settings tree the file association lives in (on Windows the
// registry under HKEY_CURRENT_USER). Key paths use "\"; an empty value name
// is the key's default value.
class Registry {
public:
    virtual ~Registry() = default;
    virtual bool keyExists(const std::wstring& key) = 0;
    // A string value; empty when missing, not a string, or of at most one byte.
    virtual std::optional<std::wstring> readString(const std::wstring& key, const std::wstring& name) = 0;
    // Creates the key when needed and writes the string with its null.
    virtual bool writeString(const std::wstring& key, const std::wstring& name, const std::wstring& text) = 0;
    virtual bool deleteValue(const std::wstring& key, const std::wstring& name) = 0;
    // Removes the key when it holds no values and no subkeys; true when it
    // was removed.
    virtual bool deleteKeyIfEmpty(const std::wstring& key) = 0;
    // Removes the key with everything below it.
    virtual bool deleteTree(const std::wstring& key) = 0;
};

// The current user's settings (platform twins).
Registry& userRegistry();
// Tells the shell that file associations changed (nothing off Windows).
void notifyAssociationChanged();

} // namespace dova
