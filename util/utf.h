#pragma once

#include <cstddef>
#include <string>

namespace dova {

// Strict conversions. utf8ToWide turns invalid UTF-8 into the one-character
// sentinel L"\x0001" (kInvalidUtf8Sentinel); wideToUtf8 fails (returns false)
// on an unpaired surrogate or a value that is not a Unicode scalar.
inline constexpr wchar_t kInvalidUtf8Sentinel = 0x0001;
std::wstring utf8ToWide(const std::string& utf8);
bool wideToUtf8(const std::wstring& wide, std::string& out);
// Lenient forms for display and platform calls: invalid input gives U+FFFD.
std::string toUtf8(const std::wstring& wide);
std::wstring fromUtf8(const std::string& utf8);
// True when the bytes are UTF-8 that utf8ToWide accepts.
bool isValidUtf8(const std::string& utf8);
// UTF-16 code units of a wide string (identity on Windows).
std::u16string toUtf16(const std::wstring& wide);
// Reads the character at text[i] and moves i past it: a surrogate pair as
// one character where wchar_t is UTF-16; anything else, an unpaired
// surrogate too, as the code unit's value.
char32_t nextWideChar(const std::wstring& text, std::size_t& i);
// Appends c, as a surrogate pair where wchar_t is UTF-16 and c is past U+FFFF.
void appendWide(std::wstring& out, char32_t c);

} // namespace dova
