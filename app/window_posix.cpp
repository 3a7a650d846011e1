/*
 * Takes the window's place in this build: prints a hint and the help to standard output, then
 * returns 1.
 */
#include "app/window.h"

#include "app/command_line.h"
#include "app/console.h"
#include "app/console_log.h"

namespace dova {

int runWindow(const std::vector<std::wstring>&)
{
    std::unique_ptr<ConsoleOutput> output = standardOutput();
    ConsoleLog log(*output);
    log.writeLine(L"The window is part of the Windows build; here, pass --normal or --best (see below).");
    printHelp(log);
    return 1;
}

} // namespace dova
