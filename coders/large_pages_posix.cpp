#include "coders/large_pages.h"

#include <sys/mman.h>

namespace dova {

namespace {

constexpr std::uintptr_t kLargePage = 2097152;
// Synchronous collapse of pages already in use into large ones (Linux 6.1);
// older kernels refuse it with EINVAL, which is fine.
constexpr int kAdviseCollapse = 25;

} // namespace

void preferLargePages(const std::uint8_t* data, std::size_t size)
{
    auto first = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t begin = (first + kLargePage - 1) & ~(kLargePage - 1);
    std::uintptr_t end = (first + size) & ~(kLargePage - 1);
    if (size < 2 * kLargePage || end <= begin) {
        return;
    }
    void* range = reinterpret_cast<void*>(begin);
    madvise(range, end - begin, MADV_HUGEPAGE);
    madvise(range, end - begin, kAdviseCollapse);
}

} // namespace dova
