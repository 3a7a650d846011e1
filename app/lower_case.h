#pragma once

#include <string>

namespace dova {

// A copy with every character passed through towlower.
std::wstring toLowerCopy(const std::wstring& text);

} // namespace dova
