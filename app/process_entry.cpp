/*
 * Chooses what the process becomes: a worker, a console command or the window. Worker switches are
 * tested first, then the arguments decide between console and window. The console path sets up
 * failure reporting, console mode and stop handling before it runs the command, and its result is
 * the exit code.
 */
#include "app/process_entry.h"

#include "app/command_line.h"
#include "app/console.h"
#include "app/console_log.h"
#include "app/failure_reports.h"
#include "app/lower_case.h"
#include "app/stop_signal.h"
#include "app/window.h"
#include "workers/paq_worker_main.h"
#include "workers/png_worker_main.h"

#include <memory>

namespace dova {

namespace {

int runWorker(int (*workerMain)(int, wchar_t**), const std::vector<std::wstring>& commandLine)
{
    // The worker takes writable wchar_t pointers, so it gets copies, which live until it returns.
    std::vector<std::wstring> copies = commandLine;
    std::vector<wchar_t*> argv;
    for (std::wstring& argument : copies) {
        argv.push_back(argument.data());
    }
    // argv ends with a null pointer that is not part of the count, as for main.
    argv.push_back(nullptr);
    return workerMain(static_cast<int>(copies.size()), argv.data());
}

bool isScripted(const std::vector<std::wstring>& arguments)
{
    for (const std::wstring& argument : arguments) {
        std::wstring lower = toLowerCopy(argument);
        if (lower == L"--out" || lower == L"--progress") {
            return true;
        }
    }
    return false;
}

} // namespace

bool isCommandLine(const std::vector<std::wstring>& arguments)
{
    for (const std::wstring& argument : arguments) {
        // One such argument anywhere is enough, so plain paths before it do not open the window.
        // "--" matches as a prefix, while "-h" and "/?" must be the whole argument.
        if ((argument.size() >= 2 && argument.compare(0, 2, L"--") == 0) || toLowerCopy(argument) == L"-h" ||
            argument == L"/?") {
            return true;
        }
    }
    return false;
}

int runCommandLineGuarded(const std::vector<std::wstring>& arguments, ConsoleLog& log)
{
    // An exception becomes a FAILED line and exit code 1, still passing through finishConsole.
    try {
        return runCommandLine(arguments, log);
    } catch (...) {
        log.writeLine(L"FAILED: unexpected error");
        return finishConsole(log, 1);
    }
}

int runProcess(const std::vector<std::wstring>& commandLine)
{
    // Tested before isCommandLine, which would also accept these switches because of their "--".
    // They count only as the first argument and in this exact case.
    if (commandLine.size() >= 2) {
        if (commandLine[1] == L"--paq-worker") {
            return runWorker(paqWorkerMain, commandLine);
        }
        if (commandLine[1] == L"--png-worker") {
            return runWorker(pngWorkerMain, commandLine);
        }
    }
    std::vector<std::wstring> arguments;
    if (commandLine.size() > 1) {
        arguments.assign(commandLine.begin() + 1, commandLine.end());
    }
    // With no arguments, or only plain paths, the window opens and receives them.
    if (!isCommandLine(arguments)) {
        return runWindow(arguments);
    }

    silenceFailureReports();
    // Set first, because the next line reads the value back.
    setConsoleScripted(isScripted(arguments));
    prepareConsole(consoleScripted());
    installStopSignalHandler();
    // Declared before log, which refers to it and so must be destroyed first.
    std::unique_ptr<ConsoleOutput> output = standardOutput();
    ConsoleLog log(*output);
    // Gives the log the flag that belongs to the stop handler installed above.
    log.setStopFlag(&stopSignalFlag());
    return runCommandLineGuarded(arguments, log);
}

} // namespace dova
