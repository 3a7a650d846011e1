/*
 * Carries out file and folder operations on Windows through the wide-character API, using paths as
 * they are given. Opened files come back as objects that own a handle, and failures come back as
 * false or a null pointer. Both folder scans skip the dot entries and sort the rest with the same
 * helper, which tells real folders from links to folders; removing a tree relies on this to stay
 * inside it.
 */
#include "util/file_system.h"

#include <algorithm>
#include <windows.h>

namespace dova {

namespace {

// ReadFile and WriteFile take a 32-bit length. The cut to 1 GiB must come before the cast, since a
// length of exactly 4 GiB would become 0 if cast directly.
constexpr DWORD kPiece = 1u << 30;

// INVALID_HANDLE_VALUE marks a closed file. It is also what CreateFileW returns on failure, so
// handles are compared with it and not with null.
class Win32File : public DiskFile {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    ~Win32File() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }

    bool size(std::uint64_t& bytes) override
    {
        LARGE_INTEGER value;
        if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &value) || value.QuadPart < 0) {
            return false;
        }
        bytes = static_cast<std::uint64_t>(value.QuadPart);
        return true;
    }

    // Reads one piece at most, so got may be less than length and a caller has to loop. True with
    // got at 0 means the end of the file when length is not zero.
    bool read(void* data, std::size_t length, std::size_t& got) override
    {
        DWORD done = 0;
        got = 0;
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, kPiece));
        if (!ReadFile(handle_, data, piece, &done, nullptr)) {
            return false;
        }
        got = done;
        return true;
    }

    // A buffer of 5 GiB goes out in five pieces if each is taken whole; after a partial write the
    // loop goes on from the first byte not taken. A write of nothing counts as a failure, because
    // the loop would not advance.
    bool write(const void* data, std::size_t length) override
    {
        const char* bytes = static_cast<const char*>(data);
        while (length > 0) {
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, kPiece));
            DWORD done = 0;
            if (!WriteFile(handle_, bytes, piece, &done, nullptr) || done == 0) {
                return false;
            }
            bytes += done;
            length -= done;
        }
        return true;
    }

    // FlushFileBuffers needs write access, so this fails for a file from openRead().
    bool flush() override
    {
        return handle_ != INVALID_HANDLE_VALUE && FlushFileBuffers(handle_);
    }

    bool close() override
    {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return false;
        }
        HANDLE handle = handle_;
        // Cleared first so that the destructor does not close the handle again; a second close()
        // returns false.
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// While the handle is open, others may read the file but not write or delete it. The disposition
// decides about an existing file: CREATE_NEW fails and CREATE_ALWAYS empties it.
std::unique_ptr<DiskFile> openForWriting(const std::wstring& path, DWORD disposition)
{
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return std::make_unique<Win32File>(handle);
}

bool isDotOrDotDot(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// A link to a file counts as a File, so removeTree() passes it to DeleteFileW, which deletes the
// link and not its target.
ItemKind kindOf(const WIN32_FIND_DATAW& found)
{
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ItemKind::LinkToFolder : ItemKind::Folder;
    }
    return ItemKind::File;
}

class Win32FileSystem : public FileSystem {
public:
    bool listFolder(const std::wstring& path, std::vector<FolderItem>& items) override
    {
        items.clear();
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return false;
        }
        do {
            if (isDotOrDotDot(found.cFileName)) {
                // In a do-while loop this jumps to the condition, so the search still moves on.
                continue;
            }
            FolderItem item;
            item.name = found.cFileName;
            item.kind = kindOf(found);
            items.push_back(std::move(item));
        } while (FindNextFileW(search, &found));
        // FindNextFileW returns false both at the end and on an error. The code is read before
        // FindClose, which could change it.
        bool ok = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(search);
        return ok;
    }

    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override
    {
        // Sharing for writing lets this open a file that another process still holds open for
        // writing.
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        // Only disk files: a device or pipe name must not be read as one.
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            CloseHandle(handle);
            return nullptr;
        }
        return std::make_unique<Win32File>(handle);
    }

    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        return openForWriting(path, CREATE_NEW);
    }

    std::unique_ptr<DiskFile> createOrTruncate(const std::wstring& path) override
    {
        return openForWriting(path, CREATE_ALWAYS);
    }

    bool renameNoReplace(const std::wstring& from, const std::wstring& to) override
    {
        // With no flags the call fails if the target exists, and also fails rather than copy a
        // file to another volume.
        return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
    }

    bool createFolder(const std::wstring& path) override
    {
        return CreateDirectoryW(path.c_str(), nullptr) != 0;
    }

    bool deleteFile(const std::wstring& path) override
    {
        return DeleteFileW(path.c_str()) != 0;
    }

    bool removeEmptyFolder(const std::wstring& path) override
    {
        return RemoveDirectoryW(path.c_str()) != 0;
    }

    bool removeTree(const std::wstring& path) override
    {
        DWORD rootAttributes = GetFileAttributesW(path.c_str());
        // A root that is itself a link is refused, as listing it would lead into the target.
        if (rootAttributes == INVALID_FILE_ATTRIBUTES || !(rootAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (rootAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return false;
        }
        // An explicit stack instead of recursion: a folder is listed once
        // (its files deleted, its subfolders pushed above it) and removed
        // when it comes up again. Links to folders are removed as links.
        struct Pending {
            std::wstring path;
            bool listed;
        };
        // With subfolders a and b, the stack becomes root, a, b. Folder b is emptied and removed
        // first, then a, and the root last.
        std::vector<Pending> stack{{path, false}};
        bool ok = true;
        while (!stack.empty()) {
            if (stack.back().listed) {
                if (!RemoveDirectoryW(stack.back().path.c_str())) {
                    ok = false;
                }
                stack.pop_back();
                continue;
            }
            // Marked before the search starts, so a folder that cannot be listed gets one attempt
            // at removal instead of being listed forever.
            stack.back().listed = true;
            // A copy, because pushing subfolders may move the stack's storage while the name is
            // still in use.
            std::wstring folder = stack.back().path;
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
            if (search == INVALID_HANDLE_VALUE) {
                ok = false;
                continue;
            }
            do {
                if (isDotOrDotDot(found.cFileName)) {
                    continue;
                }
                std::wstring item = folder + L"\\" + found.cFileName;
                // Windows refuses to delete read-only items. If the attribute cannot be cleared,
                // the deletion below fails and reports it.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
                    SetFileAttributesW(item.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                }
                if (kindOf(found) == ItemKind::Folder) {
                    stack.push_back({item, false});
                } else if (kindOf(found) == ItemKind::LinkToFolder) {
                    if (!RemoveDirectoryW(item.c_str())) {
                        ok = false;
                    }
                } else if (!DeleteFileW(item.c_str())) {
                    ok = false;
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        return ok;
    }

    PathAttributes attributes(const std::wstring& path) override
    {
        PathAttributes result;
        DWORD value = GetFileAttributesW(path.c_str());
        if (value != INVALID_FILE_ATTRIBUTES) {
            result.exists = true;
            // The attributes are those of a link itself, so a link to a folder counts as a folder
            // even when its target is gone.
            result.isFolder = (value & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
        return result;
    }
};

} // namespace

FileSystem& realFileSystem()
{
    static Win32FileSystem instance;
    return instance;
}

} // namespace dova
