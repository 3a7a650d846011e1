#pragma once

#include "paq/core/context_maps.h"
#include "paq/core/direct_maps.h"

#include <array>
#include <cstdint>

namespace dova {

// What is known of the instruction being parsed; cleared whole on an
// invalid opcode.
struct InstructionRecord {
    // Bits 0-2 prefix code, 3-10 opcode, 11 after 0x66, 12 0x0F escape,
    // 13 REX, 14 0x0F 0x38, 15 0x0F 0x3A, 16 group format, 17 ModRM present,
    // 18-25 ModRM, 26-27 SIB scale, 28 four-byte displacement, 29 relative
    // or address operand, 30-31 operand size.
    std::uint32_t descriptor = 0;
    std::uint8_t prefixCode = 0;
    std::uint8_t opcode = 0;
    std::uint8_t modrm = 0;
    std::uint8_t sib = 0;
    std::uint8_t opClass = 0;
    std::uint8_t operandCount = 0;
    std::uint8_t category = 0;
    bool rexCandidate = false;
    bool inPrefixes = false;
    bool operandSize16 = false;
};

// Follows a byte stream as if it were x86 code, one byte at a time, and
// keeps the descriptors of the last 32 instructions.
class X86Parser {
public:
    // The parser states.
    enum : int {
        kStart = 0, kAfter66 = 1, kAfter0F = 2, kGroupModrm = 4, kModrm = 5, kAfter0F38 = 6, kAfter0F3A = 7, kSib = 8,
        kOperand1 = 9, kOperand2 = 10, kOperand4 = 11, kDisplacement1 = 12, kFarOperand = 13, kDisplacement4 = 14, kInvalid = 15
    };

    // Advances by the newest byte of the history.
    void parse(const RingBuffer& history);

    int state = 0;
    int previousState = 0;
    InstructionRecord record;
    std::array<std::uint32_t, 32> descriptorRing = {};
    std::uint32_t ringCount = 0;
    std::uint32_t validCount = 0;
    std::uint32_t validBits = 0;
    std::uint32_t categoryHistory = 0;
    std::uint32_t stateIndex = 0;
    std::uint64_t stateHash = 0;
    bool codeDetected = false;

    std::uint32_t ringBack(std::uint32_t k) const { return descriptorRing[(ringCount - k) & 31]; }

private:
    void startInstruction(std::uint8_t b);
    void opcodeStep(std::uint8_t b);
    void modrmStep(std::uint8_t b);
    void sibStep(std::uint8_t b);
    int classifyOpcode(std::uint8_t b, const std::array<std::uint8_t, 256>& classes, const std::array<std::uint8_t, 256>& categories);
    int selectOperand(std::uint8_t opClass);
};

// Contexts of x86 machine code from the parser's position and the recent
// instructions, fed only while the parser sees code; its six weight-set
// selections are made on every bit.
class X86CodeModel {
public:
    static constexpr int kContexts = 20;
    static constexpr int kInputs = kContexts * 7 + 2;
    static constexpr int kSelections = 6;

    explicit X86CodeModel(CoderState& state);
    void mix(Mixer& m);
    const X86Parser& parser() const { return parser_; }

private:
    void setContexts();

    CoderState& state_;
    RunHistoryContextMap runMap_;
    DirectHistoryMap directMap_;
    X86Parser parser_;
};

}  // namespace dova
