/*
 * Windows entry point: splits the process's command line, program name included, and returns
 * runProcess's result as the exit code.
 */
#include "app/process_entry.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace dova;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) {
        return 1;
    }
    // The strings are copied before LocalFree releases the block that holds them.
    std::vector<std::wstring> commandLine(split, split + count);
    LocalFree(split);
    return runProcess(commandLine);
}
