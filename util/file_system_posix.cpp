#include "util/file_system.h"

#include "util/utf.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dova {

namespace {

// Wide paths on Linux are the UTF-8 decoding of the bytes.
std::string nativePath(const std::wstring& path)
{
    return toUtf8(path);
}

class PosixFile : public DiskFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    bool size(std::uint64_t& bytes) override
    {
        struct stat info;
        if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size < 0) {
            return false;
        }
        bytes = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    bool read(void* data, std::size_t length, std::size_t& got) override
    {
        got = 0;
        for (;;) {
            ssize_t n = ::read(fd_, data, length);
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                return true;
            }
            if (errno != EINTR) {
                return false;
            }
        }
    }

    bool write(const void* data, std::size_t length) override
    {
        const char* bytes = static_cast<const char*>(data);
        while (length > 0) {
            ssize_t n = ::write(fd_, bytes, length);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (n == 0) {
                return false;
            }
            bytes += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool flush() override
    {
        return fd_ >= 0 && ::fsync(fd_) == 0;
    }

    bool close() override
    {
        if (fd_ < 0) {
            return false;
        }
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::unique_ptr<DiskFile> openForWriting(const std::wstring& path, int flags)
{
    int fd = ::open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

ItemKind kindOf(int folder, const char* name, unsigned char type)
{
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return ItemKind::Other;
        }
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_FIFO;
    }
    switch (type) {
    case DT_DIR:
        return ItemKind::Folder;
    case DT_REG:
        return ItemKind::File;
    case DT_LNK:
        if (::fstatat(folder, name, &info, 0) != 0) {
            return ItemKind::Other;
        }
        if (S_ISDIR(info.st_mode)) {
            return ItemKind::LinkToFolder;
        }
        return S_ISREG(info.st_mode) ? ItemKind::File : ItemKind::Other;
    default:
        return ItemKind::Other;
    }
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// One folder being emptied: its open handle and its name in the parent.
struct OpenLevel {
    DIR* listing;
    std::string name;
};

class PosixFileSystem : public FileSystem {
public:
    bool listFolder(const std::wstring& path, std::vector<FolderItem>& items) override
    {
        items.clear();
        DIR* listing = ::opendir(nativePath(path).c_str());
        if (!listing) {
            return false;
        }
        int folder = ::dirfd(listing);
        bool ok = true;
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(listing);
            if (!entry) {
                ok = errno == 0;
                break;
            }
            if (isDotOrDotDot(entry->d_name)) {
                continue;
            }
            FolderItem item;
            std::string name = entry->d_name;
            item.name = fromUtf8(name);
            item.nameIsUnicode = isValidUtf8(name);
            item.kind = kindOf(folder, entry->d_name, entry->d_type);
            items.push_back(std::move(item));
        }
        ::closedir(listing);
        return ok;
    }

    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override
    {
        // Non-blocking open so that a FIFO cannot hang us; then refuse
        // anything that is not a regular file.
        int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        return std::make_unique<PosixFile>(fd);
    }

    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        return openForWriting(path, O_EXCL);
    }

    std::unique_ptr<DiskFile> createOrTruncate(const std::wstring& path) override
    {
        return openForWriting(path, O_TRUNC);
    }

    bool renameNoReplace(const std::wstring& from, const std::wstring& to) override
    {
        // No fallback to a check-then-rename: where the kernel or the file
        // system cannot refuse to replace, the rename fails.
        return ::renameat2(AT_FDCWD, nativePath(from).c_str(), AT_FDCWD, nativePath(to).c_str(), RENAME_NOREPLACE) ==
               0;
    }

    bool createFolder(const std::wstring& path) override
    {
        return ::mkdir(nativePath(path).c_str(), 0777) == 0;
    }

    bool deleteFile(const std::wstring& path) override
    {
        return ::unlink(nativePath(path).c_str()) == 0;
    }

    bool removeEmptyFolder(const std::wstring& path) override
    {
        return ::rmdir(nativePath(path).c_str()) == 0;
    }

    bool removeTree(const std::wstring& path) override
    {
        std::string root = nativePath(path);
        int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (rootFd < 0) {
            return false;
        }
        DIR* rootListing = ::fdopendir(rootFd);
        if (!rootListing) {
            ::close(rootFd);
            return false;
        }
        // An explicit stack of open folders instead of recursion, so depth
        // costs heap, not stack; every step goes relative to an open handle
        // with links never followed.
        std::vector<OpenLevel> stack;
        stack.push_back({rootListing, std::string()});
        bool ok = true;
        while (!stack.empty()) {
            OpenLevel& level = stack.back();
            int folder = ::dirfd(level.listing);
            errno = 0;
            dirent* entry = ::readdir(level.listing);
            if (entry) {
                if (isDotOrDotDot(entry->d_name)) {
                    continue;
                }
                struct stat info;
                if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) {
                        ok = false;
                    }
                    continue;
                }
                if (S_ISDIR(info.st_mode)) {
                    int child = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    DIR* childListing = child >= 0 ? ::fdopendir(child) : nullptr;
                    if (!childListing) {
                        if (child >= 0) {
                            ::close(child);
                        }
                        ok = false;
                        continue;
                    }
                    std::string name = entry->d_name;
                    stack.push_back({childListing, std::move(name)});
                    continue;
                }
                if (::unlinkat(folder, entry->d_name, 0) != 0 && errno != ENOENT) {
                    ok = false;
                }
                continue;
            }
            if (errno != 0) {
                ok = false;
            }
            std::string name = std::move(level.name);
            ::closedir(level.listing);
            stack.pop_back();
            if (!stack.empty()) {
                if (::unlinkat(::dirfd(stack.back().listing), name.c_str(), AT_REMOVEDIR) != 0) {
                    ok = false;
                }
            }
        }
        if (::rmdir(root.c_str()) != 0) {
            ok = false;
        }
        return ok;
    }

    PathAttributes attributes(const std::wstring& path) override
    {
        PathAttributes result;
        std::string native = nativePath(path);
        struct stat info;
        if (::lstat(native.c_str(), &info) != 0) {
            return result;
        }
        result.exists = true;
        if (S_ISLNK(info.st_mode)) {
            struct stat target;
            result.isFolder = ::stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        } else {
            result.isFolder = S_ISDIR(info.st_mode);
        }
        return result;
    }
};

} // namespace

FileSystem& realFileSystem()
{
    static PosixFileSystem instance;
    return instance;
}

} // namespace dova
