/*
 * Compares two sizes with the available memory by subtraction, since their sum could overflow.
 */
#include "engine/unpack_memory.h"

namespace dova {

bool declaredSizesFit(std::uint64_t declaredRaw, std::uint64_t archiveSize, std::uint64_t availableMemory)
{
    if (availableMemory == 0) {
        return true;
    }
    // With 100 available and 70 declared, an archive of 30 fits and one of 31 does not.
    return declaredRaw <= availableMemory && archiveSize <= availableMemory - declaredRaw;
}

} // namespace dova
