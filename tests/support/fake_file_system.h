#pragma once

#include "util/file_system.h"
#include "util/paths.h"
#include "util/scoped_override.h"

namespace dova {

namespace testsupport {

// An output tree that creates everything by full path through a given file
// system, so that a test's hooks on createFolder and createExclusive see
// every item. It holds nothing open: it cannot keep a swapped-in link out
// and is only for tests that do not swap anything.
class PathOutputTree : public OutputTree {
public:
    PathOutputTree(FileSystem& fs, const std::wstring& root) : fs_(fs), paths_{root} {}
    CreateOutcome createFolder(std::uint32_t parent, const std::wstring& name, std::uint32_t& id) override
    {
        std::wstring path = paths_.at(parent) + pathSeparator() + name;
        if (!fs_.createFolder(path)) {
            return fs_.attributes(path).exists ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        paths_.push_back(path);
        id = static_cast<std::uint32_t>(paths_.size() - 1);
        return CreateOutcome::Created;
    }
    CreateOutcome createFile(std::uint32_t parent, const std::wstring& name,
                                   std::unique_ptr<DiskFile>& file) override
    {
        std::wstring path = paths_.at(parent) + pathSeparator() + name;
        file = fs_.createExclusive(path);
        if (!file) {
            return fs_.attributes(path).exists ? CreateOutcome::Exists : CreateOutcome::Failed;
        }
        return CreateOutcome::Created;
    }
    bool flushesEachFile() const override { return true; }
    bool finish(const FolderAccess* access) override
    {
        return !access || fs_.applyFolderAccess(paths_.front(), *access);
    }
    void release() override {}

private:
    FileSystem& fs_;
    std::vector<std::wstring> paths_;
};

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
    std::unique_ptr<OutputTree> createOutputTree(const std::wstring& path) override
    {
        if (!createFolder(path)) {
            return nullptr;
        }
        return std::make_unique<PathOutputTree>(*this, path);
    }
    bool flushFolder(const std::wstring& path) override { return realFileSystem().flushFolder(path); }
    bool readFolderAccess(const std::wstring& path, FolderAccess& access) override
    {
        return realFileSystem().readFolderAccess(path, access);
    }
    bool applyFolderAccess(const std::wstring& path, const FolderAccess& access) override
    {
        return realFileSystem().applyFolderAccess(path, access);
    }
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
