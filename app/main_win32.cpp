#include <windows.h>

#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
    }
    std::fputs("Usage: varidiri [--normal | --best] [--estimate] [--progress] [--out <folder>] <files, folders or archive.rkarc>\n", stdout);
    return 1;
}
