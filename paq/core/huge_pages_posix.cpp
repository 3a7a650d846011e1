#include "paq/core/huge_pages.h"

#include <sys/mman.h>

namespace dova {

void adviseHugePages(void* data, std::uint64_t bytes)
{
    // madvise takes whole pages: the part of the table between its first and
    // last page boundary.
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
    if (bytes < (std::uint64_t{2} << 20) || end <= first) return;
    // Refused advice (no transparent huge pages) leaves small pages.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace dova
