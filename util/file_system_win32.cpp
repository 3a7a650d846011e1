#include "util/file_system.h"

#include <algorithm>
#include <cstring>
#include <windows.h>
#include <aclapi.h>

namespace dova {

namespace {

constexpr DWORD kPiece = 1u << 30;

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
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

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

ItemKind kindOf(const WIN32_FIND_DATAW& found)
{
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ItemKind::LinkToFolder : ItemKind::Folder;
    }
    return ItemKind::File;
}

// A file link whose target cannot be reached (missing, or a loop) is broken.
ItemKind kindOf(const WIN32_FIND_DATAW& found, const std::wstring& folder)
{
    ItemKind kind = kindOf(found);
    if (kind == ItemKind::File && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        found.dwReserved0 == IO_REPARSE_TAG_SYMLINK &&
        GetFileAttributesW((folder + L"\\" + found.cFileName).c_str()) == INVALID_FILE_ATTRIBUTES) {
        return ItemKind::BrokenLink;
    }
    return kind;
}

// Opens a folder for the tree's whole run without delete sharing, so that
// it can be neither renamed nor removed, and refuses a junction or link in
// its place.
HANDLE holdFolder(const std::wstring& path, DWORD access = 0)
{
    // Listing access, not attributes alone: a handle with only those takes
    // no part in the sharing checks that keep the folder in place.
    HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE | access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return handle;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// The DACL (protected or inheriting as it was), then owner and group where
// this user may set them.
bool applyAccessTo(HANDLE handle, const FolderAccess& access)
{
    if (access.data.empty()) {
        return false;
    }
    std::vector<std::uint8_t> copy = access.data;
    PSECURITY_DESCRIPTOR descriptor = copy.data();
    if (!IsValidSecurityDescriptor(descriptor)) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        return false;
    }
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                                ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                               : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, present ? dacl : nullptr, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    PSID owner = nullptr;
    PSID group = nullptr;
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner) {
        SetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr);
    }
    if (GetSecurityDescriptorGroup(descriptor, &group, &defaulted) && group) {
        SetSecurityInfo(handle, SE_FILE_OBJECT, GROUP_SECURITY_INFORMATION, nullptr, group, nullptr, nullptr);
    }
    return true;
}

class Win32OutputTree : public OutputTree {
public:
    Win32OutputTree(const std::wstring& root, HANDLE handle) { folders_.push_back({root, handle}); }
    ~Win32OutputTree() override { release(); }

    CreateOutcome createFolder(std::uint32_t parent, const std::wstring& name, std::uint32_t& id) override
    {
        if (parent >= folders_.size() || folders_[parent].handle == INVALID_HANDLE_VALUE) {
            return CreateOutcome::Failed;
        }
        // The parent is held without delete sharing, so this path leads
        // through the folders this tree made.
        std::wstring path = folders_[parent].path + L"\\" + name;
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            return GetLastError() == ERROR_ALREADY_EXISTS ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        HANDLE handle = holdFolder(path);
        if (handle == INVALID_HANDLE_VALUE) {
            return CreateOutcome::Failed;
        }
        folders_.push_back({std::move(path), handle});
        id = static_cast<std::uint32_t>(folders_.size() - 1);
        return CreateOutcome::Created;
    }

    CreateOutcome createFile(std::uint32_t parent, const std::wstring& name, std::unique_ptr<DiskFile>& file) override
    {
        if (parent >= folders_.size() || folders_[parent].handle == INVALID_HANDLE_VALUE) {
            return CreateOutcome::Failed;
        }
        std::wstring path = folders_[parent].path + L"\\" + name;
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            // "Access denied" where a folder of that name exists.
            bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                          GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
            return exists ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        file = std::make_unique<Win32File>(handle);
        return CreateOutcome::Created;
    }

    bool flushesEachFile() const override { return true; }

    bool finish(const FolderAccess* access) override
    {
        bool ok = folders_.front().handle != INVALID_HANDLE_VALUE;
        if (ok && access) {
            ok = applyAccessTo(folders_.front().handle, *access);
        }
        release();
        return ok;
    }

    void release() override
    {
        for (Folder& folder : folders_) {
            if (folder.handle != INVALID_HANDLE_VALUE) {
                CloseHandle(folder.handle);
                folder.handle = INVALID_HANDLE_VALUE;
            }
        }
    }

private:
    struct Folder {
        std::wstring path;
        HANDLE handle;
    };
    std::vector<Folder> folders_;
};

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
                continue;
            }
            FolderItem item;
            item.name = found.cFileName;
            item.kind = kindOf(found, path);
            items.push_back(std::move(item));
        } while (FindNextFileW(search, &found));
        bool ok = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(search);
        return ok;
    }

    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override
    {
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
            stack.back().listed = true;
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
            result.isFolder = (value & FILE_ATTRIBUTE_DIRECTORY) != 0;
        }
        return result;
    }

    std::unique_ptr<OutputTree> createOutputTree(const std::wstring& path) override
    {
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            return nullptr;
        }
        // The root also takes the permissions of a replaced folder at the end.
        HANDLE handle = holdFolder(path, READ_CONTROL | WRITE_DAC);
        if (handle == INVALID_HANDLE_VALUE) {
            handle = holdFolder(path);
        }
        if (handle == INVALID_HANDLE_VALUE) {
            RemoveDirectoryW(path.c_str());
            return nullptr;
        }
        return std::make_unique<Win32OutputTree>(path, handle);
    }

    // Each file is flushed on its own here; the folder's entries go with them.
    bool flushFolder(const std::wstring&) override { return true; }

    bool readFolderAccess(const std::wstring& path, FolderAccess& access) override
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr,
                                  &descriptor) != ERROR_SUCCESS) {
            return false;
        }
        DWORD length = GetSecurityDescriptorLength(descriptor);
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(descriptor);
        access.data.assign(bytes, bytes + length);
        LocalFree(descriptor);
        return length != 0;
    }

    bool applyFolderAccess(const std::wstring& path, const FolderAccess& access) override
    {
        auto open = [&path](DWORD rights) {
            return CreateFileW(path.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        };
        // The owner only where this user may set it.
        HANDLE handle = open(READ_CONTROL | WRITE_DAC | WRITE_OWNER);
        if (handle == INVALID_HANDLE_VALUE) {
            handle = open(READ_CONTROL | WRITE_DAC);
        }
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        bool ok = applyAccessTo(handle, access);
        CloseHandle(handle);
        return ok;
    }
};

} // namespace

FileSystem& realFileSystem()
{
    static Win32FileSystem instance;
    return instance;
}

} // namespace dova
