#pragma once

#include "util/utf.h"

#include <filesystem>
#include <string>

namespace dova {

namespace testsupport {

// A native path string as the wide string the program uses: the UTF-16 of
// Windows as it is, the UTF-8 decoding of the bytes on Linux.
inline std::wstring nativeToWide(const std::wstring& native)
{
    return native;
}

inline std::wstring nativeToWide(const std::string& native)
{
    return fromUtf8(native);
}

inline std::wstring widePath(const std::filesystem::path& path)
{
    return nativeToWide(path.native());
}

} // namespace testsupport

} // namespace dova
