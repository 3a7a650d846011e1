/*
 * Reads an environment variable with getenv, taking its name and value as UTF-8.
 */
#include "app/test_mode.h"

#include "util/utf.h"

#include <cstdlib>

namespace dova {

std::optional<std::wstring> environmentVariable(const wchar_t* name)
{
    const char* value = std::getenv(toUtf8(name).c_str());
    if (!value) {
        return std::nullopt;
    }
    return fromUtf8(value);
}

} // namespace dova
