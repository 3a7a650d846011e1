#pragma once

#include <string>
#include <vector>

namespace apptest {

struct ChildRun {
    int exitCode = -1;
    std::string output; // standard output, as bytes
};

// Runs a program with its standard output on a pipe and its input on the
// null device, in workingDirectory when it is not empty, and waits for it.
ChildRun runChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                  const std::wstring& workingDirectory);

// True on the build whose window mode opens a window (it must not be started
// without options in a test).
bool windowModeOpensAWindow();

// The other build's program and how to start it, for the archives-are-
// portable test: empty when this build has no other build to run.
std::vector<std::wstring> otherBuildLauncher(const std::wstring& sourceDirectory);

} // namespace apptest
