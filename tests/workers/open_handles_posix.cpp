/*
 * Counts the entries of /proc/self/fd; the two dot entries and opendir's own descriptor add the
 * same to each count.
 */
#include "open_handles.h"

#include <dirent.h>

namespace dova {

std::size_t openHandleCount()
{
    std::size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (readdir(dir))
        ++count;
    closedir(dir);
    return count;
}

} // namespace dova
