/*
 * Keeps the settings tree in the Windows registry, with key paths taken relative to
 * HKEY_CURRENT_USER. The object has no state of its own: a method that opens a key closes it again
 * before returning, so calls can come in whatever order the caller likes. Registry errors are not
 * told apart; they come back as false or as an empty optional.
 */
#include "app/registry.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace dova {

namespace {

const wchar_t* valueName(const std::wstring& name)
{
    // The registry functions name a key's default value by a null pointer. The result points into
    // name, so it must not outlive that string.
    return name.empty() ? nullptr : name.c_str();
}

class UserRegistry : public Registry {
public:
    bool keyExists(const std::wstring& key) override
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(handle);
        return true;
    }

    std::optional<std::wstring> readString(const std::wstring& key, const std::wstring& name) override
    {
        DWORD size = 0;
        // The first call asks only for the size in bytes. A stored empty string still has its
        // null, 2 bytes, so it is returned as an empty string and not as missing.
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName(name), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
                ERROR_SUCCESS ||
            size <= 1) {
            return std::nullopt;
        }
        // For 8 bytes the buffer gets 5 characters and the second call may fill 4 of them; the
        // last stays null and ends the string. A value that grew between the two calls no longer
        // fits and reads as missing.
        std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
        DWORD got = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName(name), RRF_RT_REG_SZ, nullptr, buffer.data(),
                         &got) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(buffer.data());
    }

    bool writeString(const std::wstring& key, const std::wstring& name, const std::wstring& text) override
    {
        HKEY handle = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &handle, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        // The size is in bytes and includes the null: "abc" is written as 8 bytes.
        LONG status = RegSetValueExW(handle, valueName(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
        return status == ERROR_SUCCESS;
    }

    bool deleteValue(const std::wstring& key, const std::wstring& name) override
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &handle) !=
            ERROR_SUCCESS) {
            return false;
        }
        LONG status = RegDeleteValueW(handle, valueName(name));
        RegCloseKey(handle);
        return status == ERROR_SUCCESS;
    }

    bool deleteKeyIfEmpty(const std::wstring& key) override
    {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
            return false;
        }
        // Both counts start as "not empty", so a count that was not filled in cannot lead to the
        // delete.
        DWORD subkeys = 1;
        DWORD values = 1;
        LONG status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                       nullptr, nullptr, nullptr);
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS || subkeys != 0 || values != 0) {
            return false;
        }
        // RegDeleteKeyW refuses a key with subkeys but removes one that still has values, so the
        // values count above is what keeps such a key.
        return RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()) == ERROR_SUCCESS;
    }

    bool deleteTree(const std::wstring& key) override
    {
        // A key that does not exist also gives false.
        return RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()) == ERROR_SUCCESS;
    }
};

} // namespace

Registry& userRegistry()
{
    static UserRegistry registry;
    return registry;
}

void notifyAssociationChanged()
{
    // This event is sent with SHCNF_IDLIST and two null items.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

} // namespace dova
