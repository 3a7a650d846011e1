#pragma once

#include <cstdint>

namespace dova {

// Hints that memory will be read soon: a hashed slot or a weight set whose
// address is known a while before it is used. No effect on results.
inline void prefetchLine(const void* p) { __builtin_prefetch(p); }

inline void prefetchRange(const void* p, std::uint64_t bytes)
{
    const char* at = static_cast<const char*>(p);
    for (std::uint64_t i = 0; i < bytes; i += 64) __builtin_prefetch(at + i);
}

}  // namespace dova
