#include "coders/large_pages.h"

namespace dova {

// Large pages need a privilege that a packer does not hold; the input keeps
// its pages.
void preferLargePages(const std::uint8_t*, std::size_t) {}

} // namespace dova
