#include "util/paths.h"

#include "util/file_system.h"

bool pathExists(const std::wstring& path)
{
    return fileSystem().attributes(toLongPath(path)).exists;
}
