#pragma once

#include <array>
#include <cstdint>

namespace dova {

// Operand class and category of x86 opcodes. A class's bits 0-1 are its
// kind (0 no ModRM, 1 relative or address operand, 2 ModRM follows, 3 ModRM
// whose reg field picks the format from the group tables), bits 2-3 the
// size of the operand that follows (0 none, 4 one byte, 8 two, 12 four);
// 15 marks an invalid opcode.
extern const std::array<std::uint8_t, 256> kOneByteClass, kOneByteCategory;
// After 0x0F.
extern const std::array<std::uint8_t, 256> kTwoByteClass, kTwoByteCategory;
// The third byte after 0x0F 0x38 and after 0x0F 0x3A.
extern const std::array<std::uint8_t, 256> kOp38Class, kOp38Category, kOp3AClass, kOp3ACategory;
// 0xF6, 0xF7, 0xFE, 0xFF by the ModRM reg field.
extern const std::array<std::uint8_t, 32> kGroupClass, kGroupCategory;

}  // namespace dova
