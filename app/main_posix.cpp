#include "app/process_entry.h"
#include "util/utf.h"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace dova;
    // A reader that went away must not kill the process: writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::wstring> commandLine;
    for (int i = 0; i < argc; ++i) {
        commandLine.push_back(fromUtf8(argv[i]));
    }
    return runProcess(commandLine);
}
