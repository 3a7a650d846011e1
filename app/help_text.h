#pragma once

#include <string>
#include <vector>

namespace dova {

// The help text, one entry per line.
const std::vector<std::wstring>& helpLines();

} // namespace dova
