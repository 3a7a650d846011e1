#pragma once

#include <cstddef>
#include <cstdint>

// The SHA-256 compression over whole 64-byte blocks, in two forms that give
// the same state: portable C++, and the processor's SHA instructions (several
// times faster where the processor has them). Sha256 picks one once.
namespace dova {

using Sha256Blocks = void (*)(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);

void sha256BlocksPortable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);
// Only where processorHasShaInstructions() (util/cpu_features.h) holds.
void sha256BlocksWithInstructions(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks);

// The instructions when the processor has them and they give the portable
// form's state on a check block; else the portable form. Decided at the first
// call.
Sha256Blocks sha256DefaultBlocks();

} // namespace dova
