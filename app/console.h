#pragma once

#include <memory>
#include <string>

namespace dova {

// Where the command line's output goes: the console (Windows) or terminal
// (POSIX), or a redirected pipe or file.
class ConsoleOutput {
public:
    virtual ~ConsoleOutput() = default;
    // False when there is no output handle at all.
    virtual bool usable() const = 0;
    // A console or terminal: wide text and the percent display.
    virtual bool isConsole() const = 0;
    // Text to the console. Failures are ignored.
    virtual void writeWide(const std::wstring& text) = 0;
    // Bytes to a pipe or file. Failures are ignored.
    virtual void writeBytes(const std::string& bytes) = 0;
};

// The standard output as it is now.
std::unique_ptr<ConsoleOutput> standardOutput();

// Windows: attaches to the parent's console, or allocates one when there is
// no output and the run is not scripted, and opens the console for every
// missing standard handle. POSIX: nothing to do.
void prepareConsole(bool scripted);

// True when the console or terminal exists for this process alone (started
// from Explorer or a desktop launcher), and input and output are on it.
bool consoleBelongsToThisProcessOnly();

// Waits for one key press without echo.
void waitForKey();

} // namespace dova
