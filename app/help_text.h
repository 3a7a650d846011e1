#pragma once

#include <string>
#include <vector>

// The help text, one entry per line.
const std::vector<std::wstring>& helpLines();
