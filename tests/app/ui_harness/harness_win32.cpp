/*
 * Starts a window program as a child process and lets a scenario read and operate its controls
 * through window messages. The Program constructor launches it, window() finds its main window by
 * class and process id and remembers the handle, and the control methods reach their target
 * through item(), which relies on window(). Failed checks throw Failure. The remaining functions
 * write repeatable input files and list temporary files left behind.
 */
#include "harness_win32.h"

#include <commctrl.h>

#include <fstream>
#include <thread>

namespace dova::uiharness {

namespace {

// The command line is one string, so the quotes keep an argument with spaces in one piece.
std::wstring quoteArgument(const std::wstring& argument)
{
    return L"\"" + argument + L"\"";
}

// Sets the variables for one start and puts the old values back after.
class EnvironmentScope {
public:
    explicit EnvironmentScope(const std::vector<std::wstring>& entries)
    {
        for (const std::wstring& entry : entries) {
            std::size_t eq = entry.find(L'=');
            std::wstring name = entry.substr(0, eq);
            std::wstring value = entry.substr(eq + 1);
            wchar_t old[1024];
            DWORD got = GetEnvironmentVariableW(name.c_str(), old, 1024);
            saved_.push_back({name, got ? std::wstring(old, got) : std::wstring(), got != 0});
            // A null value removes the variable, which is how "NAME=" works.
            SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
        }
    }
    ~EnvironmentScope()
    {
        for (const Saved& s : saved_) {
            SetEnvironmentVariableW(s.name.c_str(), s.had ? s.value.c_str() : nullptr);
        }
    }

private:
    struct Saved {
        std::wstring name;
        std::wstring value;
        bool had;
    };
    std::vector<Saved> saved_;
};

} // namespace

std::string narrow(const std::wstring& text)
{
    // The first call only measures and the second converts. The length is passed explicitly, so no
    // terminator is counted or stored.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length, nullptr,
                        nullptr);
    return out;
}

void check(bool condition, const std::string& message)
{
    if (!condition) {
        throw Failure{message};
    }
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Program::Program(const std::wstring& exe, const std::vector<std::wstring>& arguments,
                 const std::vector<std::wstring>& environment)
{
    // The child inherits a copy of this process's environment when it is created, so the scope has
    // to live until CreateProcessW has returned.
    EnvironmentScope scope(environment);
    std::wstring commandLine = quoteArgument(exe);
    for (const std::wstring& argument : arguments) {
        commandLine += L" " + quoteArgument(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // terminator.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    check(CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process_) != 0,
          "cannot start " + narrow(exe));
}

Program::~Program()
{
    if (process_.hProcess) {
        if (running()) {
            TerminateProcess(process_.hProcess, 99);
            // TerminateProcess returns before the process is gone; the wait gives it up to 10
            // seconds to let go of its files.
            WaitForSingleObject(process_.hProcess, 10000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
}

HWND Program::window(std::chrono::milliseconds timeout)
{
    // The remembered handle is used only while it still names a window.
    if (window_ && IsWindow(window_)) {
        return window_;
    }
    waitFor(
        [this] {
            HWND candidate = nullptr;
            while ((candidate = FindWindowExW(nullptr, candidate, L"VARIDiriWindow", nullptr)) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(candidate, &pid);
                // Other running copies have windows of the same class, so the process id decides.
                if (pid == process_.dwProcessId) {
                    window_ = candidate;
                    return true;
                }
            }
            // Ends the wait early when the process has exited, since no window can come any more.
            return !running();
        },
        timeout);
    return window_;
}

HWND Program::item(int id)
{
    HWND w = window();
    check(w != nullptr, "no window");
    return GetDlgItem(w, id);
}

// Id 0 stands for the main window, which is how title() works. The timeouts keep a hung program
// from blocking the scenario.
std::wstring Program::text(int id)
{
    HWND h = id == 0 ? window() : item(id);
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return L"<no answer>";
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                        &got);
    // The buffer had room for the terminator; got leaves it out.
    text.resize(got);
    return text;
}

std::wstring Program::title()
{
    return text(0);
}

bool Program::visible(int id)
{
    // Reads the control's own style bit. IsWindowVisible would also depend on its parent windows
    // being visible.
    return (GetWindowLongW(item(id), GWL_STYLE) & WS_VISIBLE) != 0;
}

bool Program::enabled(int id)
{
    return IsWindowEnabled(item(id)) != 0;
}

int Program::progress()
{
    return static_cast<int>(SendMessageW(item(109), PBM_GETPOS, 0, 0));
}

void Program::click(int id)
{
    SendMessageW(item(id), BM_CLICK, 0, 0);
}

int Program::waitForExit(std::chrono::milliseconds timeout)
{
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

bool Program::running()
{
    // A process handle becomes signalled on exit, so a wait of zero that times out means it is
    // still running.
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

void writeInputs(const std::filesystem::path& folder, int count, std::size_t size)
{
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        std::string body;
        // The seed depends only on the file's index, so each run writes the same bytes. For file 0
        // the first step gives 3554416254, whose upper 16 bits are 54236, so the line reads "track
        // 0 segment 236".
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(i);
        // Whole lines are added, so a file can exceed size by part of a line.
        while (body.size() < size) {
            seed = seed * 1103515245u + 12345u;
            body += "track " + std::to_string(i) + " segment " + std::to_string((seed >> 16) % 1000) + "\n";
        }
        std::ofstream(folder / ("file" + std::to_string(i) + ".txt"), std::ios::binary) << body;
    }
}

std::vector<std::filesystem::path> leftovers(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::wstring name = entry.path().filename().wstring();
        for (const wchar_t* suffix : {L".tmp", L".new", L".partial"}) {
            std::wstring s = suffix;
            // The length test comes first because the unsigned subtraction would wrap for a name
            // shorter than the suffix.
            if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                found.push_back(entry.path());
            }
        }
    }
    return found;
}

} // namespace dova::uiharness
