#pragma once

#include "app/registry.h"

#include <map>

namespace dova {

// A settings tree held in memory: the store off Windows, and the base of
// the tests' registry with injected failures. Key names compare without
// regard to case, as the registry's do.
class MemoryRegistry : public Registry {
public:
    bool keyExists(const std::wstring& key) override;
    std::optional<std::wstring> readString(const std::wstring& key, const std::wstring& name) override;
    bool writeString(const std::wstring& key, const std::wstring& name, const std::wstring& text) override;
    bool deleteValue(const std::wstring& key, const std::wstring& name) override;
    bool deleteKeyIfEmpty(const std::wstring& key) override;
    bool deleteTree(const std::wstring& key) override;

    // Every key path in lower case, each with its values (name in lower case).
    std::map<std::wstring, std::map<std::wstring, std::wstring>> keys;
};

} // namespace dova
