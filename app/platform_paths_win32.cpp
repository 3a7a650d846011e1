/*
 * Windows side of the path helpers, built on wide-character system calls. Failures come back as
 * false, and outputs are written only on success.
 */
#include "app/platform_paths.h"

#include <windows.h>

#include <vector>

namespace dova {

std::wstring usableParent(const std::wstring& parent, bool)
{
    // "C:" alone means the current folder on that drive, not its root.
    if (parent.size() == 2 && parent[1] == L':') {
        return parent + L"\\";
    }
    return parent;
}

bool longPathName(const std::wstring& path, std::wstring& out)
{
    // Asked first: some implementations hand a \\?\ path back unchecked.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    // Called without a buffer, it returns the size needed including the terminating null; the
    // second call returns the length without it.
    DWORD needed = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0) {
        return false;
    }
    std::vector<wchar_t> buffer(needed + 1);
    DWORD got = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result that does not fit means the name grew between the two calls.
    if (got == 0 || got >= buffer.size()) {
        return false;
    }
    out.assign(buffer.data(), got);
    return true;
}

bool fileSizeOf(const std::wstring& path, std::uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool replaceFile(const std::wstring& from, const std::wstring& to)
{
    // Without the flag that allows copying, a move to another volume fails.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace dova
