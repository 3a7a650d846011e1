#pragma once

#include <string>
#include <vector>

namespace dova {

// True when an argument selects the command line: one of two or more
// characters that begins with "--", "-h" in any case, or "/?".
bool isCommandLine(const std::vector<std::wstring>& arguments);

// runCommandLine; an exception that escapes it becomes the line
// "FAILED: unexpected error" and exit code 1.
class ConsoleLog;
int runCommandLineGuarded(const std::vector<std::wstring>& arguments, ConsoleLog& log);

// Everything after the platform's entry: commandLine is the split process
// command line, program path first. Returns the process exit code.
int runProcess(const std::vector<std::wstring>& commandLine);

} // namespace dova
