#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dova {

// The thin seam over the file system that the engine works through. Paths
// are used as given; callers pass the long form (toLongPath). Tests replace
// the current instance to inject failures such as a full disk.

enum class ItemKind : std::uint8_t {
    File,         // a regular file, or a link to one
    Folder,       // a folder that is not a link
    LinkToFolder, // a symbolic link, junction or other reparse point to a folder
    Other,        // FIFO, socket, device: nothing that can be read as a file
    BrokenLink,   // a symbolic link whose target is missing, or a loop of links
};

struct FolderItem {
    // The name as listed. On POSIX bytes that are not valid UTF-8 show as U+FFFD
    // and nameIsUnicode is false; on Windows the name may hold an unpaired
    // surrogate, which the caller's strict conversion finds.
    std::wstring name;
    ItemKind kind = ItemKind::File;
    bool nameIsUnicode = true;
};

struct PathAttributes {
    bool exists = false;
    bool isFolder = false; // a folder or a link to one
};

// An open file. Destroying it closes it without reporting; close() reports.
class DiskFile {
public:
    virtual ~DiskFile() = default;
    virtual bool size(std::uint64_t& bytes) = 0;
    // Reads up to length bytes; got is 0 at the end of the file. False on an error.
    virtual bool read(void* data, std::size_t length, std::size_t& got) = 0;
    // Writes all bytes or fails.
    virtual bool write(const void* data, std::size_t length) = 0;
    // Pushes written bytes to the disk.
    virtual bool flush() = 0;
    virtual bool close() = 0;
};


// A folder's permissions, to be given to another folder: mode and owner on
// POSIX, the security descriptor on Windows. Opaque outside the seam.
struct FolderAccess {
    std::vector<std::uint8_t> data;
};

// How creating an item in an output tree went.
enum class CreateOutcome : std::uint8_t {
    Created,
    Exists,  // something of that name is there already
    Failed,
};

// A folder tree that one run creates from scratch. Every folder and file is
// created relative to a folder the tree made itself and still holds, so a
// link or junction swapped in for one of its folders while the run goes on
// cannot send anything elsewhere. Folders are named by ids: 0 is the root,
// the others are given out by createFolder. Used from one thread.
class OutputTree {
public:
    virtual ~OutputTree() = default;
    // Creates the folder name (one component) in folder parent.
    virtual CreateOutcome createFolder(std::uint32_t parent, const std::wstring& name, std::uint32_t& id) = 0;
    // Creates a new file name (one component) in folder parent.
    virtual CreateOutcome createFile(std::uint32_t parent, const std::wstring& name,
                                     std::unique_ptr<DiskFile>& file) = 0;
    // Whether each file must be flushed on its own; otherwise finish() puts
    // everything on the disk at once.
    virtual bool flushesEachFile() const = 0;
    // Where finish() puts everything on the disk at once: starts putting
    // what was written so far there, without waiting, so that less is left
    // for finish(). Nothing to do where each file is flushed.
    virtual void startFlush() {}
    // Puts every written file on the disk, gives the root its final
    // permissions (those of access when given, else a new folder's usual
    // ones) and lets go of every held folder, so that it can be renamed.
    virtual bool finish(const FolderAccess* access) = 0;
    // Lets go of every held folder without finishing.
    virtual void release() = 0;
};


class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Every item of a folder except "." and "..", in the order the system gives.
    virtual bool listFolder(const std::wstring& path, std::vector<FolderItem>& items) = 0;
    // Opens a regular file for reading (never blocks on a FIFO or device).
    virtual std::unique_ptr<DiskFile> openRead(const std::wstring& path) = 0;
    // Creates a new file for writing; fails when anything exists at the path.
    virtual std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) = 0;
    // Creates or truncates a file for writing.
    virtual std::unique_ptr<DiskFile> createOrTruncate(const std::wstring& path) = 0;
    // Renames a file or folder; fails when the target exists or when the
    // system cannot promise not to replace it.
    virtual bool renameNoReplace(const std::wstring& from, const std::wstring& to) = 0;
    virtual bool createFolder(const std::wstring& path) = 0;
    virtual bool deleteFile(const std::wstring& path) = 0;
    virtual bool removeEmptyFolder(const std::wstring& path) = 0;
    // Removes a folder and everything below it without following links
    // (a link is removed, never what it points to). False when anything stays.
    virtual bool removeTree(const std::wstring& path) = 0;
    virtual PathAttributes attributes(const std::wstring& path) = 0;
    // The calls below refuse unless a file system provides them.
    // Creates the folder path (its parent must exist), open to no one but
    // this user until the tree is finished, as the root of an output tree.
    virtual std::unique_ptr<OutputTree> createOutputTree(const std::wstring& path);
    // Pushes a folder's own entries (names added or renamed in it) to the disk.
    virtual bool flushFolder(const std::wstring& path);
    virtual bool readFolderAccess(const std::wstring& path, FolderAccess& access);
    // Gives the folder the permissions read before; the owner where allowed.
    virtual bool applyFolderAccess(const std::wstring& path, const FolderAccess& access);
};

// The file system of the platform.
FileSystem& realFileSystem();
// The instance everything goes through: the real one unless replaced.
FileSystem& fileSystem();
// Replaces the current instance (null puts the real one back); returns the
// previous one. Meant for tests, before the threads that use it start.
FileSystem* setFileSystem(FileSystem* replacement);

} // namespace dova
