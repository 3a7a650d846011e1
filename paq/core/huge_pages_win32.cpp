#include "paq/core/huge_pages.h"

namespace dova {

// Large pages on Windows need a privilege users do not hold: small pages stay.
void adviseHugePages(void*, std::uint64_t) {}

}  // namespace dova
