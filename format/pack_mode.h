#pragma once

#include <cstdint>

namespace dova {

// How hard a pack run works: Normal codes every stream with LZMA2; Best also
// tries the coders run in worker processes and PNG reconstruction.
enum class PackMode : std::uint8_t {
    Normal = 1,
    Best = 2,
};

} // namespace dova
