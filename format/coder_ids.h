#pragma once

#include <cstdint>

namespace dova {

// The coder of a stream, stored as one byte in its stream entry.
enum class CoderId : std::uint8_t {
    Normal = 1,  // LZMA2
    Paq = 2,     // context mixing, run in worker processes
    Image = 3,   // images, run in worker processes
};

inline constexpr CoderId kCoderIds[] = {CoderId::Normal, CoderId::Paq, CoderId::Image};

inline constexpr std::uint8_t coderByte(CoderId id) { return static_cast<std::uint8_t>(id); }

// Whether a stored byte names a coder this build knows.
inline constexpr bool isKnownCoder(std::uint8_t byte)
{
    return byte >= coderByte(CoderId::Normal) && byte <= coderByte(CoderId::Image);
}

} // namespace dova
