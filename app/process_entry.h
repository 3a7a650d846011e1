#pragma once

#include <string>
#include <vector>

// True when an argument selects the command line: one of two or more
// characters that begins with "--", "-h" in any case, or "/?".
bool isCommandLine(const std::vector<std::wstring>& arguments);

// Everything after the platform's entry: commandLine is the split process
// command line, program path first. Returns the process exit code.
int runProcess(const std::vector<std::wstring>& commandLine);
