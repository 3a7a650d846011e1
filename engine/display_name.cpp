/*
 * Turns stored names into text fit for a message: UTF-8 is widened first, then each control
 * character becomes a visible escape.
 */
#include "engine/display_name.h"

#include "util/utf.h"

namespace dova {

namespace {

bool isControl(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::wstring escapeControls(const std::wstring& text)
{
    static const wchar_t* const hex = L"0123456789ABCDEF";
    std::wstring shown;
    shown.reserve(text.size());
    for (wchar_t c : text) {
        if (isControl(c)) {
            shown += L"\\x";
            // High nibble first, so a tab (0x09) gives 0 then 9; two digits suffice because
            // isControl accepts nothing above 0x9F.
            shown += hex[(c >> 4) & 0xF];
            shown += hex[c & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::wstring displayName(const std::string& storedName)
{
    return escapeControls(utf8ToWide(storedName));
}

} // namespace dova
