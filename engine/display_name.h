#pragma once

#include <string>

namespace dova {

// A stored name (UTF-8) as shown in a message: its UTF-16 form, with C0 and
// C1 control characters (and DEL) written as \xHH so that a crafted name
// cannot forge console lines or terminal escapes. Only the shown text changes;
// names are stored and compared as they are.
std::wstring displayName(const std::string& storedName);
// The same for a name already in wide form.
std::wstring escapeControls(const std::wstring& text);

} // namespace dova
