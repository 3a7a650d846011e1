#pragma once

#include <cstdint>

namespace dova {

// Asks the system to back a large table with huge pages where it offers them.
// The mixers read scattered 4 KiB weight sets of tables of hundreds of MiB;
// with small pages nearly every set also misses the TLB. A hint only: no
// effect on results, and nothing happens where the system has no such pages.
void adviseHugePages(void* data, std::uint64_t bytes);

}  // namespace dova
