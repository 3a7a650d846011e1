/*
 * Runs a child program on Windows with its output on a pipe and returns the bytes and exit code.
 * Arguments are joined into one quoted command line, the pipe is drained until the writers are
 * gone, and then the process is waited for. The interruptAfter option is not read here, in line
 * with canInterruptChildren.
 */
#include "child_process.h"

#include "util/paths.h"

#include <windows.h>

namespace dova {

namespace apptest {

namespace {

// Quoting that CommandLineToArgvW undoes.
std::wstring quoted(const std::wstring& argument)
{
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are doubled there with one more to
        // escape the quote; before other characters they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

} // namespace

ChildRun runChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                  const std::wstring& workingDirectory, const ChildOptions& options)
{
    ChildRun run;
    std::wstring application = displayPath(toLongPath(program));
    std::wstring commandLine = quoted(application);
    for (const std::wstring& argument : arguments) {
        commandLine += L" " + quoted(argument);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return run;
    }
    // Both ends were created inheritable. If the child held a copy of the read end, closing ours
    // would not make its writes fail.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring directory = workingDirectory.empty() ? std::wstring() : displayPath(toLongPath(workingDirectory));
    // CreateProcessW may modify the command line, so it gets the string's own buffer. Handle
    // inheritance must be on for the standard handles to reach the child.
    BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    // As long as this copy stays open, ReadFile would keep waiting after the child has exited.
    CloseHandle(writeEnd);
    if (null != INVALID_HANDLE_VALUE) {
        CloseHandle(null);
    }
    if (!started) {
        CloseHandle(readEnd);
        return run;
    }
    if (options.closedOutput) {
        CloseHandle(readEnd);
        // Null makes the read loop and the second close below do nothing.
        readEnd = nullptr;
    }
    char buffer[4096];
    DWORD got = 0;
    while (readEnd && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.output.append(buffer, got);
    }
    if (readEnd) {
        CloseHandle(readEnd);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

bool canInterruptChildren()
{
    // A Ctrl+C event goes to a whole console group; a test cannot aim it at
    // one child without a console of its own.
    return false;
}

bool windowModeOpensAWindow()
{
    return true;
}

std::vector<std::wstring> otherBuildLauncher(const std::wstring&)
{
    // The archives-are-portable test runs from the Linux build, which starts
    // this build under wine.
    return {};
}

} // namespace apptest

} // namespace dova
