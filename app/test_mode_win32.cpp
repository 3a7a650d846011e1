#include "app/test_mode.h"

#include <windows.h>

namespace dova {

std::optional<std::wstring> environmentVariable(const wchar_t* name)
{
    // 32 characters: a longer value does not count anyway.
    wchar_t buffer[32];
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, buffer, 32);
    if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        return std::wstring();
    }
    if (length >= 32) {
        // Too long: report a value that cannot count.
        return std::wstring(32, L'x');
    }
    return std::wstring(buffer, length);
}

} // namespace dova
