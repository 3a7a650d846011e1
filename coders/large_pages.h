#pragma once

#include <cstddef>
#include <cstdint>

namespace dova {

// Asks the system to back the whole 2 MiB pages inside this range with large
// pages, in place and without changing a byte. The LZMA2 match finder reads
// its input at random over the whole dictionary, and with small pages it
// spends much of its time on page-table misses. Where the system has no such
// request, or refuses it, nothing happens.
void preferLargePages(const std::uint8_t* data, std::size_t size);

} // namespace dova
