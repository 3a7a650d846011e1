#pragma once

// Drives the real window program from outside, as a person would: starts it,
// finds its window, reads its controls and clicks them.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dova::uiharness {

struct Options {
    std::wstring program;           // varidiri.exe
    std::filesystem::path work;     // scratch folder of this run
    std::filesystem::path shots;    // screenshots go here; empty: none
    int dpi = 96;                   // the DPI the window is expected at
};

// One started window program.
class Program {
public:
    // Starts the program with the arguments; each environment entry is
    // "NAME=value" ("NAME=" removes it) and holds only for this start.
    Program(const std::wstring& exe, const std::vector<std::wstring>& arguments,
            const std::vector<std::wstring>& environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The main window of this process ("VARIDiriWindow"), waiting up to
    // timeout for it; null when it never came.
    HWND window(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    HWND item(int id);
    std::wstring text(int id);
    std::wstring title();
    bool visible(int id);
    bool enabled(int id);
    int progress();
    // BM_CLICK, sent: the click is handled when this returns.
    void click(int id);
    // Waits for the process to end; its exit code, or -1 on timeout.
    int waitForExit(std::chrono::milliseconds timeout);
    bool running();

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

// Polls until the condition holds; false on timeout.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A scenario fails by throwing this.
struct Failure {
    std::string message;
};
void check(bool condition, const std::string& message);
std::string narrow(const std::wstring& text);

// Writes a small set of files to pack: count text files of about size bytes.
void writeInputs(const std::filesystem::path& folder, int count, std::size_t size);
// Every entry below the folder whose name ends with one of the suffixes.
std::vector<std::filesystem::path> leftovers(const std::filesystem::path& folder);

// Screenshots (shots_win32.cpp): the window moved on screen without being
// activated, repainted, copied from the screen and written as a PNG.
void takeShot(HWND window, const std::filesystem::path& file);

} // namespace dova::uiharness
