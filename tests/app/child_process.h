#pragma once

#include <string>
#include <vector>

namespace dova {

namespace apptest {

struct ChildRun {
    int exitCode = -1;
    std::string output; // standard output, as bytes
};

struct ChildOptions {
    // The reader of the output goes away before the program writes.
    bool closedOutput = false;
    // Once this text has appeared in the output, the program is interrupted
    // (SIGINT) once; needs canInterruptChildren().
    std::string interruptAfter;
};

// Runs a program with its standard output on a pipe and its input on the
// null device, in workingDirectory when it is not empty, and waits for it.
ChildRun runChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                  const std::wstring& workingDirectory, const ChildOptions& options = {});

// True where a test can send the program the user's Ctrl+C.
bool canInterruptChildren();

// True on the build whose window mode opens a window (it must not be started
// without options in a test).
bool windowModeOpensAWindow();

// The other build's program and how to start it, for the archives-are-
// portable test: empty when this build has no other build to run.
std::vector<std::wstring> otherBuildLauncher(const std::wstring& sourceDirectory);

} // namespace apptest

} // namespace dova
