#include "util/file_system.h"

#include <atomic>

namespace dova {

namespace {

std::atomic<FileSystem*> current{nullptr};

} // namespace

FileSystem& fileSystem()
{
    FileSystem* fs = current.load();
    return fs ? *fs : realFileSystem();
}

FileSystem* setFileSystem(FileSystem* replacement)
{
    FileSystem* previous = current.exchange(replacement);
    return previous ? previous : &realFileSystem();
}

std::unique_ptr<OutputTree> FileSystem::createOutputTree(const std::wstring&)
{
    return nullptr;
}

bool FileSystem::flushFolder(const std::wstring&)
{
    return false;
}

bool FileSystem::readFolderAccess(const std::wstring&, FolderAccess&)
{
    return false;
}

bool FileSystem::applyFolderAccess(const std::wstring&, const FolderAccess&)
{
    return false;
}

} // namespace dova
