#pragma once

#include <cstdint>

// What a test program started with "--test-child" does: its request is a
// u32 command and a u32 argument (little-endian).
namespace testchild {

inline const wchar_t* const kSwitch = L"--test-child";

enum Command : std::uint32_t {
    kSleep = 1,          // sleep argument milliseconds, exit 0
    kExit = 2,           // exit with code argument
    kFlood = 3,          // write argument MiB, exit 0
    kExhaustMemory = 4,  // allocate until memory runs out (exit 21)
    kEcho = 5,           // read argument more bytes and write them back
    kConsole = 6,        // exit 1 when it has a console or terminal, else 0
};

// Whether this process has a console (Windows) or a terminal on one of its
// standard streams (POSIX); the answer of kConsole.
bool hasConsoleOrTerminal();

} // namespace testchild
