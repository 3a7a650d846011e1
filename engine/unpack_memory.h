#pragma once

#include <cstdint>

namespace dova {

// Whether all decoded streams (declaredRaw bytes) and the archive can be held
// in memory at once. availableMemory 0 means unknown and always fits.
bool declaredSizesFit(std::uint64_t declaredRaw, std::uint64_t archiveSize, std::uint64_t availableMemory);

} // namespace dova
