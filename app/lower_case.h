#pragma once

#include <string>

// A copy with every character passed through towlower.
std::wstring toLowerCopy(const std::wstring& text);
