#include "util/paths.h"

#include "util/file_system.h"

namespace dova {

bool pathExists(const std::wstring& path)
{
    return fileSystem().attributes(toLongPath(path)).exists;
}

} // namespace dova
