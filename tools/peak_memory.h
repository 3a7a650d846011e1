#pragma once

#include <cstdint>

// Peak resident memory of this process so far, in bytes (0 when unknown).
std::uint64_t peakProcessMemory();
