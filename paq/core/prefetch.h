#pragma once

#include <cstdint>

namespace dova {

// Hints that memory will be read soon: a hashed slot or a weight set whose
// address is known a while before it is used. No effect on results.
inline void prefetchLine(const void* p) { __builtin_prefetch(p); }

// A longer range goes to the outer caches only: it is read after other
// work, which it should not push out of the first-level cache.
inline void prefetchRange(const void* p, std::uint64_t bytes)
{
    const char* at = static_cast<const char*>(p);
    for (std::uint64_t i = 0; i < bytes; i += 64) __builtin_prefetch(at + i, 0, 1);
}

}  // namespace dova
