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
    Other,        // FIFO, socket, device, dangling link: nothing that can be read as a file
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
};

// The file system of the platform.
FileSystem& realFileSystem();
// The instance everything goes through: the real one unless replaced.
FileSystem& fileSystem();
// Replaces the current instance (null puts the real one back); returns the
// previous one. Meant for tests, before the threads that use it start.
FileSystem* setFileSystem(FileSystem* replacement);

} // namespace dova
