#pragma once

#include <string>
#include <vector>

namespace dova {

// Window mode: the arguments are the start-up (dropped) paths. Returns the
// process exit code.
int runWindow(const std::vector<std::wstring>& arguments);

} // namespace dova
