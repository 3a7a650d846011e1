#pragma once

#include "util/file_system.h"
#include "util/scoped_override.h"

namespace dova {

namespace testsupport {

// Forwards every call to the real file system; a test derives from it and
// overrides only the calls it wants to fail.
class ForwardingFileSystem : public FileSystem {
public:
    bool listFolder(const std::wstring& path, std::vector<FolderItem>& items) override
    {
        return realFileSystem().listFolder(path, items);
    }
    std::unique_ptr<DiskFile> openRead(const std::wstring& path) override { return realFileSystem().openRead(path); }
    std::unique_ptr<DiskFile> createExclusive(const std::wstring& path) override
    {
        return realFileSystem().createExclusive(path);
    }
    std::unique_ptr<DiskFile> createOrTruncate(const std::wstring& path) override
    {
        return realFileSystem().createOrTruncate(path);
    }
    bool renameNoReplace(const std::wstring& from, const std::wstring& to) override
    {
        return realFileSystem().renameNoReplace(from, to);
    }
    bool createFolder(const std::wstring& path) override { return realFileSystem().createFolder(path); }
    bool deleteFile(const std::wstring& path) override { return realFileSystem().deleteFile(path); }
    bool removeEmptyFolder(const std::wstring& path) override { return realFileSystem().removeEmptyFolder(path); }
    bool removeTree(const std::wstring& path) override { return realFileSystem().removeTree(path); }
    PathAttributes attributes(const std::wstring& path) override { return realFileSystem().attributes(path); }
};

// Installs a file system for the lifetime of the object.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& replacement) : seam_(setFileSystem, &replacement) {}

private:
    ScopedOverride seam_;
};

// Wraps a real open file and fails its writes once more than a given number
// of bytes went through, as a full disk would.
class DiskFullFile : public DiskFile {
public:
    DiskFullFile(std::unique_ptr<DiskFile> inner, std::uint64_t room) : inner_(std::move(inner)), room_(room) {}
    bool size(std::uint64_t& bytes) override { return inner_->size(bytes); }
    bool read(void* data, std::size_t length, std::size_t& got) override { return inner_->read(data, length, got); }
    bool write(const void* data, std::size_t length) override
    {
        if (length > room_) {
            return false;
        }
        room_ -= length;
        return inner_->write(data, length);
    }
    bool flush() override { return inner_->flush(); }
    bool close() override { return inner_->close(); }

private:
    std::unique_ptr<DiskFile> inner_;
    std::uint64_t room_;
};

} // namespace testsupport

} // namespace dova
