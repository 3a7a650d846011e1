/*
 * Lower-cases one character at a time, so the length is kept and the mapping follows the C locale.
 */
#include "app/lower_case.h"

#include <cwctype>

namespace dova {

std::wstring toLowerCopy(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& c : out) {
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    return out;
}

} // namespace dova
