/*
 * Holds the process-wide file system pointer; null stands for the real one, so no setup is needed
 * before first use.
 */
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

} // namespace dova
