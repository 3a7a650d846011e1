#pragma once

#include "app/console_log.h"

#include <string>
#include <vector>

namespace dova {

// The whole command-line program: reads the options and paths, runs one
// estimate, pack or unpack through log and returns the exit code (0 success
// or help, 1 failure or usage error).
int runCommandLine(const std::vector<std::wstring>& arguments, ConsoleLog& log);
void printHelp(ConsoleLog& log);

} // namespace dova
