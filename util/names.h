#pragma once

#include <string>
#include <vector>

namespace dova {

// Rules for names stored inside an archive: UTF-8, relative, "/" between
// components, safe to create on Windows.
bool isSafeStoredName(const std::string& name);
bool isReservedDeviceName(const std::string& component);
// The key under which two names count as the same on a case-insensitive disk.
// One table for both builds, so archives made on Linux are accepted on Windows.
std::wstring caseFoldKey(const std::wstring& text);
// Orders keys by UTF-16 code units, shorter prefix first.
bool caseFoldKeyLess(const std::wstring& a, const std::wstring& b);
std::string baseName(const std::string& name);
std::string upperAscii(const std::string& bytes);
bool hasPodSuffix(const std::string& name);

} // namespace dova
