/*
 * Holds the command line's help as a list built once, on the first call, and handed out by
 * reference for the rest of the run.
 */
#include "app/help_text.h"

namespace dova {

const std::vector<std::wstring>& helpLines()
{
    // Neighbouring literals without a comma between them join into one entry, so a comma put in or
    // left out changes the line breaks. The option rules are told here in words only; a change to
    // the parsing in runCommandLine or to the progress limits in ConsoleLog has to be carried over
    // by hand.
    static const std::vector<std::wstring> lines = {
        L"rkflpack v1.0.0 - Rockfield Kings content compressor",
        L"",
        L"  To unpack: drag a .rkarc file onto varidiri.exe.",
        L"  To pack:   drag one or more POD files or folders onto varidiri.exe.",
        L"  Command line: rkflpack [--normal|--best] <file-or-folder>...",
        L"                rkflpack --estimate <file-or-folder>...   (prints the size and time estimate of Normal and "
        L"Best, packs nothing)",
        L"                rkflpack --normal [--out <folder>] [--progress] <archive.rkarc>",
        L"  --out <folder>  unpack exactly into <folder> (no \" (2)\" name, no moving a single folder up); refused if "
        L"it exists and is not empty.",
        L"  --progress      print \"PROGRESS <done> 1000\" lines (permille, at most ~10 a second, ending with "
        L"PROGRESS 1000 1000 on success).",
        L"  Without --normal / --best, rkflpack opens its window. Scripts must pass one of them, also to unpack "
        L"(--normal x.rkarc).",
        L"  This is a windows program: typed in cmd or as a bare & rkflpack in PowerShell the prompt returns at once "
        L"and the output",
        L"  lands on it. To wait and get the exit code use: start /wait rkflpack --best x   or   Start-Process -Wait  "
        L" or a batch file.",
    };
    return lines;
}

} // namespace dova
