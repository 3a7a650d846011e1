/*
 * Carries out file and folder operations on Linux through system calls, after turning wide paths
 * into UTF-8 bytes. Opened files come back as objects that own one descriptor and close it in
 * their destructor at the latest. An output tree works differently from the calls that take a
 * path: its root is opened once, subfolders get numeric ids, and later work goes relative to open
 * descriptors. Its order is create, fill, perhaps start a background sync, then finish, which
 * syncs, sets the root's final access and releases the tree. Folder access travels between reading
 * and applying as the raw bytes of a small struct.
 */
#include "util/file_system.h"

#include "util/utf.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dova {

namespace {

// Wide paths on Linux are the UTF-8 decoding of the bytes.
std::string nativePath(const std::wstring& path)
{
    return toUtf8(path);
}

// Owns one descriptor, or -1 once closed. The destructor drops the result of its close, so a
// writer that must learn of a late error has to call close() itself.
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

    // Returns after one successful read, so got may be less than length; true with got at 0 means
    // the end of the file when length is not zero. A read interrupted by a signal before any data
    // arrived is tried again.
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

    // The kernel may take only part of the data: if 4 of 10 bytes go in, the pointer moves on by 4
    // and the loop offers the other 6. After a failure, part of the data may already be in the
    // file.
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
        // Cleared before the call because Linux gives up the descriptor even when close() reports
        // an error. Closing it again could hit another file that has since been given the same
        // number.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The flags decide about an existing file: O_EXCL refuses it, O_TRUNC empties it. The umask cuts
// down the mode, so 022 turns 0666 into 0644.
std::unique_ptr<DiskFile> openForWriting(const std::wstring& path, int flags)
{
    int fd = ::open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

// The type from readdir saves a stat call for folders and regular files; DT_UNKNOWN comes from
// file systems that do not supply it. The name is looked up relative to the open folder, so the
// folder's path is not resolved again.
ItemKind kindOf(int folder, const char* name, unsigned char type)
{
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return ItemKind::Other;
        }
        // DT_FIFO stands for whatever is left, sockets and devices included, and ends in the
        // default case below.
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
        // Without flags the link is followed, so info describes the target. A missing target or a
        // loop of links counts as broken, while another error, such as a lack of permission, gives
        // Other. A link to a regular file is listed as a plain File.
        if (::fstatat(folder, name, &info, 0) != 0) {
            return errno == ENOENT || errno == ELOOP ? ItemKind::BrokenLink : ItemKind::Other;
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

// The mode that mkdir(path, 0777) gives: 0777 less the process's umask,
// read without changing it (umask() would race with other threads).
mode_t newFolderMode()
{
    // Used when /proc cannot be read or has no such line; the result is then 0755.
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return 0777 & ~mask;
}

// The content of FolderAccess::data on this platform. A change to the fields changes the layout
// that readFolderAccess() writes and decodeAccess() expects.
struct PosixAccess {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// Data of another size is refused and leaves out untouched. The copy avoids reading the byte
// buffer through a pointer that may not be aligned for the struct.
bool decodeAccess(const FolderAccess& access, PosixAccess& out)
{
    if (access.data.size() != sizeof(PosixAccess)) {
        return false;
    }
    std::memcpy(&out, access.data.data(), sizeof out);
    return true;
}

// Owner first (changing it may clear the set-group-id bit), then the mode.
bool applyAccessTo(int fd, const PosixAccess& access)
{
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if (info.st_uid != access.owner || info.st_gid != access.group) {
        // Only root may give a folder away; keeping the group may still work.
        if (::fchown(fd, access.owner, access.group) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), access.group);
        }
    }
    // A refused owner change does not fail the call, as the result is that of fchmod alone. The
    // mask keeps the permission, set-id and sticky bits.
    return ::fchmod(fd, access.mode & 07777) == 0;
}

int openFolderBelow(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Between calls at most two folder descriptors stay open, the root and the folder used last, so a
// tree with many folders does not use up the process's descriptors. The other folders are
// remembered by parent, name, device and inode, with id 0 for the root.
class PosixOutputTree : public OutputTree {
public:
    explicit PosixOutputTree(int root) : root_(root)
    {
        struct stat info;
        ::fstat(root, &info);
        folders_.push_back({0, std::string(), info.st_dev, info.st_ino});
    }
    ~PosixOutputTree() override { release(); }

    CreateOutcome createFolder(std::uint32_t parent, const std::wstring& name, std::uint32_t& id) override
    {
        // The handle still belongs to the tree and must not be closed here.
        int at = openFolder(parent);
        if (at < 0) {
            return CreateOutcome::Failed;
        }
        std::string native = nativePath(name);
        if (::mkdirat(at, native.c_str(), 0777) != 0) {
            return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        int fd = openFolderBelow(at, native.c_str());
        struct stat info;
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return CreateOutcome::Failed;
        }
        folders_.push_back({parent, std::move(native), info.st_dev, info.st_ino});
        id = static_cast<std::uint32_t>(folders_.size() - 1);
        // If the parent was the current folder, this closes the handle in at, so at must not be
        // used afterwards. Files put into the new folder next will find it already open.
        setCurrent(id, fd);
        return CreateOutcome::Created;
    }

    CreateOutcome createFile(std::uint32_t parent, const std::wstring& name,
                                   std::unique_ptr<DiskFile>& file) override
    {
        int at = openFolder(parent);
        if (at < 0) {
            return CreateOutcome::Failed;
        }
        // O_EXCL makes an existing name fail, even when it is a link, so nothing already there is
        // opened or emptied.
        int fd = ::openat(at, nativePath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            return errno == EEXIST ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        file = std::make_unique<PosixFile>(fd);
        return CreateOutcome::Created;
    }

    bool flushesEachFile() const override { return false; }

    void startFlush() override
    {
        if (root_ < 0 || flushing_.load()) {
            return;
        }
        // A thread that has ended still counts as joinable until joined, and assigning over a
        // joinable std::thread terminates the program.
        if (flusher_.joinable()) {
            flusher_.join();
        }
        // A sync of its own: what it does not reach, finish() does.
        flushing_ = true;
        // The flag is set before the thread starts, because setting it later could overwrite the
        // worker's false and block further flushes. If no thread can be started the flag goes back
        // to false, and finish() still does its own sync.
        try {
            flusher_ = std::thread([this] {
                ::syncfs(root_);
                flushing_ = false;
            });
        } catch (...) {
            flushing_ = false;
        }
    }

    // Ends the tree whatever the result: the root is released even after a failed sync, so a
    // second call returns false. The root stays private until the sync has succeeded, and only
    // then gets its final access.
    bool finish(const FolderAccess* access) override
    {
        waitForFlush();
        // One sync of the whole file system instead of one per file: far
        // faster for many small files, with the same promise at the end.
        bool ok = root_ >= 0 && ::syncfs(root_) == 0;
        PosixAccess keep{};
        // A null pointer or data that cannot be decoded leads to the branch below, which gives the
        // root the mode of an ordinary new folder.
        if (ok && access && decodeAccess(*access, keep)) {
            ok = applyAccessTo(root_, keep);
        } else if (ok) {
            // The set-group-id bit a parent passes on stays, as with mkdir.
            struct stat info;
            // With a umask of 022 the mode is 0755, or 02755 if the root inherited the bit.
            ok = ::fstat(root_, &info) == 0 && ::fchmod(root_, newFolderMode() | (info.st_mode & S_ISGID)) == 0;
        }
        release();
        return ok;
    }

    // The worker syncs through root_, so it must end before that descriptor is closed. Calling
    // this again does nothing, which lets the destructor run after finish(); folder and file
    // creation fail from here on.
    void release() override
    {
        waitForFlush();
        setCurrent(0, -1);
        if (root_ >= 0) {
            ::close(root_);
            root_ = -1;
        }
    }

private:
    void waitForFlush()
    {
        if (flusher_.joinable()) {
            flusher_.join();
        }
    }

    struct Folder {
        std::uint32_t parent;
        std::string name;
        dev_t device;
        ino_t inode;
    };

    // Takes ownership of fd and closes the handle held before, which ends the life of what
    // openFolder() last returned for a folder other than the root.
    void setCurrent(std::uint32_t id, int fd)
    {
        if (currentFd_ >= 0) {
            ::close(currentFd_);
        }
        currentId_ = id;
        currentFd_ = fd;
    }

    // The open handle of a folder of the tree. The last one used stays open;
    // any other is opened again from the root without following a link at
    // any step, and must still be the very folder that was created.
    int openFolder(std::uint32_t id)
    {
        if (root_ < 0 || id >= folders_.size()) {
            return -1;
        }
        if (id == 0) {
            return root_;
        }
        if (id == currentId_ && currentFd_ >= 0) {
            return currentFd_;
        }
        std::vector<std::uint32_t> chain;
        // Collects ids from the folder up to the root: if a has id 1 and b inside it has id 2, the
        // chain for 2 is 2, 1. The walk ends because createFolder() accepts only an existing
        // parent, so a parent's id is smaller than its child's.
        for (std::uint32_t at = id; at != 0; at = folders_[at].parent) {
            chain.push_back(at);
        }
        int fd = openChainAtOnce(chain);
        if (fd == -2) {
            fd = openChainStepwise(chain);
        }
        struct stat info;
        if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_dev != folders_[id].device ||
                        info.st_ino != folders_[id].inode)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) {
            return -1;
        }
        setCurrent(id, fd);
        return fd;
    }

    // One call that refuses links anywhere on the way and anything that
    // leads out of the root; -2 when the kernel cannot take the path.
    int openChainAtOnce(const std::vector<std::uint32_t>& chain)
    {
        std::string relative;
        // Walking the chain backwards puts the outermost folder first: 2, 1 becomes a/b, with no
        // slash after the last name.
        for (std::size_t k = chain.size(); k-- > 0;) {
            relative += folders_[chain[k]].name;
            relative += k == 0 ? "" : "/";
        }
        // PATH_MAX counts the closing zero byte, so a path of exactly that many bytes is already
        // too long.
        if (relative.size() >= PATH_MAX) {
            return -2;
        }
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
        long fd = ::syscall(SYS_openat2, root_, relative.c_str(), &how, sizeof how);
        // These errors concern the call rather than the folder: a kernel without openat2 or with a
        // smaller struct, a path that is too long, or a sandbox that forbids the call. Others,
        // such as a link on the way, are final and give -1 without a second try.
        if (fd < 0 && (errno == ENOSYS || errno == E2BIG || errno == ENAMETOOLONG || errno == EPERM)) {
            return -2;
        }
        return fd < 0 ? -1 : static_cast<int>(fd);
    }

    // Opens one name at a time, so the length of the whole path does not matter. A handle is
    // closed once the next open has been tried, except root_, which the tree keeps. The chain is
    // not empty, since openFolder() answers id 0 itself, so the caller may own the result.
    int openChainStepwise(const std::vector<std::uint32_t>& chain)
    {
        int at = root_;
        for (std::size_t k = chain.size(); k-- > 0;) {
            int next = openFolderBelow(at, folders_[chain[k]].name.c_str());
            if (at != root_) {
                ::close(at);
            }
            if (next < 0) {
                return -1;
            }
            at = next;
        }
        return at;
    }

    int root_;
    // The sync startFlush() started; it holds root_ open until joined.
    std::thread flusher_;
    // Cleared by the worker while startFlush() may be reading it, hence atomic.
    std::atomic<bool> flushing_{false};
    // Entries are not removed or reordered, because an id is an index into this list.
    std::vector<Folder> folders_;
    std::uint32_t currentId_ = 0;
    int currentFd_ = -1;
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
            // A null from readdir means either the end or an error, and errno is left alone at the
            // end. It must be zero before each call, as kindOf() may have set it for the previous
            // entry.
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

    // Goes on after an error and reports it at the end, so that as much as possible is removed.
    // For a root holding folder a with file f, root and then a are pushed, f is unlinked, a is
    // closed and removed through the root's handle, and the root goes last by its path.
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
                // Links are not followed, so a link to a folder is unlinked below like a file.
                // ENOENT is no error, since the entry is already gone.
                if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT) {
                        ok = false;
                    }
                    continue;
                }
                if (S_ISDIR(info.st_mode)) {
                    int child = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    // On success fdopendir takes over the descriptor and closedir will close it;
                    // on failure it is still ours to close.
                    DIR* childListing = child >= 0 ? ::fdopendir(child) : nullptr;
                    if (!childListing) {
                        if (child >= 0) {
                            ::close(child);
                        }
                        ok = false;
                        continue;
                    }
                    std::string name = entry->d_name;
                    // This may move the stack's storage and leave level dangling, so the loop
                    // starts over at once.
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
            // Saved before the level is popped, because the parent needs the name to remove the
            // folder.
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
            // A link whose target is gone exists but is no folder.
            result.isFolder = ::stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        } else {
            result.isFolder = S_ISDIR(info.st_mode);
        }
        return result;
    }

    std::unique_ptr<OutputTree> createOutputTree(const std::wstring& path) override
    {
        // Private until finished: no other user can add or swap anything in
        // it while it is being filled.
        std::string native = nativePath(path);
        if (::mkdir(native.c_str(), 0700) != 0) {
            return nullptr;
        }
        int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::rmdir(native.c_str());
            return nullptr;
        }
        return std::make_unique<PosixOutputTree>(fd);
    }

    // Syncs the folder's own entries, so that names created or renamed in it last through a crash.
    // The contents of the files are not covered.
    bool flushFolder(const std::wstring& path) override
    {
        int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool ok = ::fsync(fd) == 0;
        // The close stands first so that it runs even after a failed sync.
        ok = ::close(fd) == 0 && ok;
        return ok;
    }

    bool readFolderAccess(const std::wstring& path, FolderAccess& access) override
    {
        struct stat info;
        if (::stat(nativePath(path).c_str(), &info) != 0) {
            return false;
        }
        PosixAccess value{info.st_mode & 07777, info.st_uid, info.st_gid};
        access.data.resize(sizeof value);
        std::memcpy(access.data.data(), &value, sizeof value);
        return true;
    }

    bool applyFolderAccess(const std::wstring& path, const FolderAccess& access) override
    {
        PosixAccess value{};
        if (!decodeAccess(access, value)) {
            return false;
        }
        int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool ok = applyAccessTo(fd, value);
        ::close(fd);
        return ok;
    }
};

} // namespace

FileSystem& realFileSystem()
{
    static PosixFileSystem instance;
    return instance;
}

} // namespace dova
