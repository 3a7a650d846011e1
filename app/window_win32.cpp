#include "app/window.h"

#include "app/help_text.h"

#include <windows.h>

namespace dova {

int runWindow(const std::vector<std::wstring>&)
{
    // The window is not built yet; until then the help says how to use the
    // command line.
    std::wstring text;
    for (const std::wstring& line : helpLines()) {
        text += line + L"\n";
    }
    MessageBoxW(nullptr, text.c_str(), L"RKFL Dova", MB_OK | MB_ICONINFORMATION);
    return 1;
}

} // namespace dova
