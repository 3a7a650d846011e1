/*
 * Follows x86 machine code byte by byte and predicts the next bits from the place reached in the
 * instruction. At each byte boundary X86CodeModel::mix has X86Parser::parse take the last byte
 * through a state machine of prefixes, opcode, ModRM, SIB, displacement and operand, which fills
 * record and stateHash. A finished instruction enters a ring of 32 descriptors when the next one
 * starts, and counts kept with that ring decide whether the data looks like code. If it does,
 * setContexts hashes record and ring for the run map. Mixer selectors are set on every bit, code
 * or not.
 */
#include "paq/x86_code_model.h"

#include "paq/core/coder_tables.h"
#include "paq/x86_opcode_tables.h"

namespace dova {

namespace {

// The codes run from 1 to 7 so that they fit the low three bits of a descriptor; 0 means no
// prefix. 0x66 and 0x0F are left to opcodeStep.
int prefixCodeOf(std::uint8_t b)
{
    switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: return 1;
    case 0x64: return 2;
    case 0x65: return 3;
    case 0x67: return 4;
    case 0x9B: return 5;
    case 0xF0: return 6;
    case 0xF2: case 0xF3: return 7;
    default: return 0;
    }
}

// Bytes after which a 0x40..0x4F byte stays an instruction of its own. 0x50
// is not among them: in 64-bit code 0x48 0x50 is one REX-prefixed push.
bool isNotRexFollower(std::uint8_t b)
{
    if (b >= 0x40 && b <= 0x4F) return true;
    switch (b) {
    case 0x06: case 0x07: case 0x16: case 0x17: case 0x1E: case 0x1F: case 0x26: case 0x27: case 0x2E: case 0x2F:
    case 0x36: case 0x37: case 0x3E: case 0x3F: case 0x60: case 0x61: case 0x62: case 0x64: case 0x65: case 0x66:
    case 0x67: case 0x82: case 0x9A: case 0x9B: case 0xD4: case 0xD5: case 0xD6: case 0xEA: case 0xF0: case 0xF2:
    case 0xF3:
        return true;
    default:
        return false;
    }
}

// The result fits two bits, so setContexts can pack the codes of two neighbouring bytes into four.
std::uint64_t escapeCode(std::uint8_t x) { return x == 0x0F ? 1 : x == 0x66 ? 2 : x == 0x67 ? 3 : 0; }

}  // namespace

// Returns the state that reads the operand, or kStart when the instruction has none. The low two
// bits of opClass tell the kind and the next two the size. Size 12 depends on the 0x66 prefix: two
// bytes with it, four without. It runs after any ModRM, SIB and displacement bytes, since the
// operand comes last.
int X86Parser::selectOperand(std::uint8_t opClass)
{
    InstructionRecord& r = record;
    const std::uint32_t size = opClass & 0xC;
    if ((opClass & 3) == 1) {
        r.operandCount = 0;
        r.descriptor |= 0x20000000u | size << 28;
        return size == 8 ? kOperand1 : kOperand4;
    }
    switch (size) {
    case 4: return kOperand1;
    case 8:
        r.descriptor |= 0x40000000u;
        r.operandCount = 0;
        return kOperand2;
    case 12:
        r.operandCount = 0;
        if (r.operandSize16) {
            r.descriptor |= 0xC0000000u;
            return kOperand2;
        }
        r.descriptor |= 0x80000000u;
        return kOperand4;
    default: return kStart; // complete
    }
}

// Class 3 means that the ModRM byte must settle the real class, so the choice is put off to
// modrmStep. Class 15 is an invalid opcode: the whole record is reset, so no field of the broken
// instruction reaches the next one.
int X86Parser::classifyOpcode(std::uint8_t b, const std::array<std::uint8_t, 256>& classes, const std::array<std::uint8_t, 256>& categories)
{
    InstructionRecord& r = record;
    r.opClass = classes[b];
    r.category = categories[b];
    if (r.opClass == 3) return kGroupModrm;
    if (r.opClass == 15) {
        r = InstructionRecord{};
        return kInvalid;
    }
    // Two bytes are counted in kFarOperand first; parse then goes on with what the class asks for.
    if (b == 0x9A || b == 0xEA || b == 0xC8) {
        r.operandCount = 0;
        return kFarOperand;
    }
    if ((r.opClass & 3) == 2) return kModrm;
    return selectOperand(r.opClass);
}

// Handles the first opcode byte, after any prefixes or REX. operandSize16 is set here and stays
// for the rest of the instruction, so selectOperand can still read it several bytes later.
void X86Parser::opcodeStep(std::uint8_t b)
{
    InstructionRecord& r = record;
    r.operandSize16 = b == 0x66;
    if (b == 0x66)
        state = kAfter66;
    else if (b == 0x0F)
        state = kAfter0F;
    else
        state = classifyOpcode(b, kOneByteClass, kOneByteCategory);
    stateHash = hashValues(2, state, r.opcode, categoryHistory & 0x1F, ringBack(1) & 0x3FC0000);
}

// Called with the first byte after a finished or invalid instruction, and again for the bytes that
// follow a prefix, as the state does not change while prefixes are read.
void X86Parser::startInstruction(std::uint8_t b)
{
    InstructionRecord& r = record;
    // A byte from 0x40 to 0x4F is first taken as an instruction of its own, and the next byte
    // decides whether it was a REX prefix. If so, the record is rewritten and nothing enters the
    // ring, so both bytes count as one instruction. For 0x48 0x89 the descriptor goes from 0x240
    // to 0x448 | 0x2000 = 0x2448.
    if (r.rexCandidate) {
        r.rexCandidate = false;
        if (!isNotRexFollower(b)) {
            // The 0x4X byte before was a REX prefix of this instruction.
            r.descriptor = (r.descriptor & 7) | static_cast<std::uint32_t>(b) << 3 | 0x2000;
            r.opcode = b;
            r.modrm = r.sib = r.opClass = r.operandCount = 0;
            opcodeStep(b);
            return;
        }
    }
    r.modrm = r.sib = r.opClass = r.operandCount = 0;
    r.opcode = b;
    // A byte after a segment prefix, code 1, does not become a REX candidate.
    r.rexCandidate = b >= 0x40 && b <= 0x4F && !(r.inPrefixes && (r.descriptor & 7) == 1);
    r.prefixCode = static_cast<std::uint8_t>(prefixCodeOf(b));
    if (r.inPrefixes) {
        if (r.prefixCode == 0) {
            r.inPrefixes = false;
            r.descriptor |= static_cast<std::uint32_t>(b) << 3;
            opcodeStep(b);
            return;
        }
        // With several prefixes in a row the code of the last one replaces the others.
        r.descriptor = r.prefixCode;
        r.category = kOneByteCategory[b];
        stateHash = hashValues(1, r.prefixCode, categoryHistory & 0x1F);
        return;
    }
    // b begins a new instruction: the finished one goes into the ring.
    std::uint32_t& slot = descriptorRing[ringCount & 31];
    validCount += (r.descriptor != 0 ? 1u : 0u);
    validCount -= (ringCount > 0 && slot != 0 ? 1u : 0u);
    // previousState is the state before this byte, so the bit is 0 when the last instruction ended
    // as invalid.
    validBits = validBits << 1 | (previousState != kInvalid ? 1u : 0u);
    categoryHistory = categoryHistory << 5 | r.category;
    slot = r.descriptor;
    ++ringCount;
    if (r.prefixCode != 0) {
        r.descriptor = r.prefixCode;
        r.category = kOneByteCategory[b];
        r.inPrefixes = true;
        stateHash = hashValues(0, r.prefixCode, categoryHistory & 0x1F);
        return;
    }
    // Descriptor bits: 0 to 2 prefix code, 3 to 10 opcode, 11 after 0x66, 12 after 0x0F, 13 REX,
    // 14 and 15 the 0x38 and 0x3A maps, 16 group opcode, 17 ModRM present, 18 to 25 ModRM, 26 and
    // 27 SIB scale, 28 four-byte displacement, 29 to 31 operand kind. The masks in setContexts
    // pick from these fields.
    r.descriptor = static_cast<std::uint32_t>(b) << 3;
    opcodeStep(b);
}

void X86Parser::modrmStep(std::uint8_t b)
{
    InstructionRecord& r = record;
    r.modrm = b;
    r.sib = 0;
    r.descriptor |= static_cast<std::uint32_t>(b) << 18 | 0x20000;
    if (r.opClass == 3) {
        r.descriptor |= 0x10000;
        // Bits 3 and 0 of the opcode and the reg field of ModRM give an index from 0 to 31. Opcode
        // 0xF7 with ModRM 0xD8 gives 0 + 8 + 3 = 11.
        const int index = ((r.opcode >> 3) & 1) * 16 + (r.opcode & 1) * 8 + ((b >> 3) & 7);
        r.opClass = kGroupClass[index];
        r.category = kGroupCategory[index];
        if (r.opClass == 15) {
            r = InstructionRecord{};
            state = kInvalid;
            stateHash = hashValues(6, 15);
            return;
        }
        // The displacement and SIB bytes of this ModRM are not followed.
        state = selectOperand(r.opClass);
        stateHash = hashValues(7, state);
        return;
    }
    // An rm field of 4 means that a SIB byte follows, except in the register form, where ModRM is
    // 0xC0 or more.
    if ((b & 7) == 4 && b < 0xC0) {
        state = kSib;
        stateHash = hashValues(8, 8);
        return;
    }
    // Mod 1 has a one-byte displacement. Mod 2 has four bytes, and so does mod 0 with rm 5, which
    // has no base register.
    if ((b & 0xC0) == 0x40) {
        state = kDisplacement1;
    } else if ((b & 0xC0) == 0x80 || (b & 0xC7) == 5) {
        r.operandCount = 0;
        state = kDisplacement4;
    } else {
        state = selectOperand(r.opClass);
    }
    stateHash = hashValues(9, state, r.opcode);
}

void X86Parser::sibStep(std::uint8_t b)
{
    InstructionRecord& r = record;
    r.sib = b;
    // The two scale bits land in bits 26 and 27, just above the ModRM byte.
    r.descriptor |= static_cast<std::uint32_t>(b & 0xC0) << 20;
    const int mod = r.modrm >> 6;
    // The displacement size still comes from the mod field of ModRM. With mod 0, a base field of 5
    // stands for a four-byte displacement in place of a base register.
    if (mod == 1)
        state = kDisplacement1;
    else if (mod == 2 || (mod == 0 && (b & 7) == 5))
        state = kDisplacement4;
    else
        state = selectOperand(r.opClass);
    if (state == kDisplacement4) r.operandCount = 0;
    stateHash = hashValues(11, state, r.sib & 0xC0);
}

// Call it once per byte, after the byte has entered history. A finished instruction leaves state
// at kStart but keeps its record until the next byte, so contexts can still see it.
void X86Parser::parse(const RingBuffer& history)
{
    const std::uint8_t b = history.back(1);
    InstructionRecord& r = record;
    previousState = state;
    switch (state) {
    case kStart:
    case kInvalid: startInstruction(b); break;
    case kAfter66:
        r.opcode = b;
        // The real opcode replaces 0x66 in bits 3 to 10, and 0x800 keeps the fact that 0x66 came
        // before.
        r.descriptor = (r.descriptor & ~0x7F8u) | static_cast<std::uint32_t>(b) << 3 | 0x800;
        state = classifyOpcode(b, kOneByteClass, kOneByteCategory);
        stateHash = hashValues(3, state);
        break;
    case kAfter0F:
        r.descriptor |= 0x1000;
        r.opcode = b;
        // These two bytes lead to further opcode maps, so one more byte is needed before the class
        // is known.
        if (b == 0x38) {
            state = kAfter0F38;
        } else if (b == 0x3A) {
            state = kAfter0F3A;
        } else {
            r.descriptor = (r.descriptor & ~0x7F8u) | static_cast<std::uint32_t>(b) << 3;
            state = classifyOpcode(b, kTwoByteClass, kTwoByteCategory);
        }
        stateHash = hashValues(4, state);
        break;
    case kGroupModrm:
    case kModrm: modrmStep(b); break;
    case kAfter0F38:
    case kAfter0F3A: {
        const bool is38 = state == kAfter0F38;
        r.opcode = b;
        r.descriptor = (r.descriptor & ~0x7F8u) | static_cast<std::uint32_t>(b) << 3 | (is38 ? 0x4000u : 0x8000u);
        state = is38 ? classifyOpcode(b, kOp38Class, kOp38Category) : classifyOpcode(b, kOp3AClass, kOp3ACategory);
        stateHash = hashValues(10, state);
        break;
    }
    case kSib: sibStep(b); break;
    case kOperand1:
    case kOperand2:
    case kOperand4: {
        ++r.operandCount;
        const int needed = state == kOperand1 ? 1 : state == kOperand2 ? 2 : 4;
        if (r.operandCount >= needed) {
            r.operandCount = 0;
            state = kStart;
        }
        // The newest operand byte goes in the low half and the first one in the high half: on the
        // third byte of four, history.back(3) is the first. After the last byte operandCount is 0,
        // so v is 0 as well.
        const std::uint32_t v = (r.operandCount >= 1 ? b : 0u) |
                                (r.operandCount >= 2 ? static_cast<std::uint32_t>(history.back(r.operandCount)) << 8 : 0u);
        stateHash = hashValues(12, state, r.opClass & 3, r.operandCount, v);
        break;
    }
    case kDisplacement1:
        state = selectOperand(r.opClass);
        stateHash = hashValues(13, state);
        break;
    case kFarOperand:
        if (++r.operandCount >= 2) {
            r.operandCount = 0;
            state = (r.opClass & 3) == 2 ? kModrm : selectOperand(r.opClass);
        }
        stateHash = hashValues(14, state);
        break;
    case kDisplacement4:
        r.descriptor |= 0x10000000;
        if (++r.operandCount >= 4) {
            r.operandCount = 0;
            state = selectOperand(r.opClass);
        }
        stateHash = hashValues(15, state);
        break;
    default: break; // state 3 is never entered
    }
    // Data counts as code when more than 16 of the last 32 descriptors are nonzero and the last 8
    // instruction starts did not follow an invalid state.
    codeDetected = validCount > 16 && (validBits & 0xFF) == 0xFF;
    stateIndex = static_cast<std::uint32_t>(r.operandCount) * 16 + static_cast<std::uint32_t>(state);
}

X86CodeModel::X86CodeModel(CoderState& state)
    : state_(state), runMap_(state, state.memoryUnit * 4, kContexts, 64), directMap_(state, 20, 1, 64)
{
}

// Call it after parse. The first ten contexts work from raw bytes without the parser; the others
// hash the parser's view of the current and earlier instructions.
void X86CodeModel::setContexts()
{
    const X86Parser& p = parser_;
    const InstructionRecord& r = p.record;
    const RingBuffer& h = state_.history;
    auto histByte = [&](std::uint32_t k) -> std::uint64_t { return h.back(k); };
    const std::uint64_t b = state_.c1;

    std::uint64_t zeroBits = 0, zeroCount = 0;
    for (std::uint32_t e = 0; e < 10; ++e) {
        // t is the distance back at which an instruction is supposed to start: 1 to 4, then 5, 7,
        // 9, then 14, 17, 20. The bytes after that point are read as escapes, opcode, ModRM and
        // SIB.
        const std::uint32_t t = e < 4 ? e + 1 : e < 7 ? 2 * e - 3 : 3 * e - 7;
        if (e >= 2) {
            const std::uint64_t z = histByte(e - 1) == 0 ? 1 : 0;
            zeroBits = zeroBits << 1 | z;
            zeroCount += z;
        }
        const std::uint64_t P = escapeCode(static_cast<std::uint8_t>(histByte(t))) << 2 |
                                (t >= 2 ? escapeCode(static_cast<std::uint8_t>(histByte(t - 1))) : 0);
        const std::uint64_t o = t >= 3 ? histByte(t - 2) : 0;
        const std::uint64_t m = t >= 4 ? histByte(t - 3) : 0;
        // The reg field is dropped, so instructions that differ just in that register share a
        // context.
        const std::uint64_t l = m & 0xC7;
        const std::uint64_t s = (t >= 5 && (m & 7) == 4 && l < 0xC0) ? histByte(t - 4) & 0xC0 : 0;
        const std::uint64_t w = (t > 6 ? b : 0) | s << 2;
        const std::uint64_t v = P | o << 4 | l << 12 | w << 20;
        // The pattern of zero bytes joins in when at least a fifth of e of them are zero: one is
        // enough up to e = 5, two are needed from 6 to 9. The four shortest contexts also get the
        // block position modulo 8.
        runMap_.set(3, hashValues(e, v, 5 * zeroCount >= e ? zeroBits | 0x400 : 0,
                                  e < 4 ? (static_cast<std::uint32_t>(state_.blockPosition) & 7) | 8 : 0));
    }
    const std::uint64_t stateIndex = p.stateIndex, category = r.category, opClass = r.opClass;
    const std::uint64_t operandCount = r.operandCount, descriptor = r.descriptor;
    runMap_.set(3, p.stateHash);
    runMap_.set(3, hashValues(11, p.ringBack(1) & 0x3000D7C7, stateIndex, descriptor & 0xD7C7, 0, category));
    runMap_.set(3, hashValues(12, p.ringBack(1) & 0x3E0D7F4, p.ringBack(2) & 0x3E0D7F4, p.ringBack(3) & 0x3E0D7F4,
                              stateIndex + (r.modrm >= 0xC0 ? 256 : 0), descriptor & 0xE0F7F4));
    runMap_.set(3, hashValues(13, p.ringBack(1) & 0x7FC, p.ringBack(2) & 0x7FC, p.ringBack(3) & 0x7FC, p.ringBack(4) & 0x7FC,
                              operandCount << 15 | static_cast<std::uint64_t>(p.state) << 11 | (descriptor & 0x7FC)));
    runMap_.set(3, hashValues(14, stateIndex, descriptor & 0xD7E4, category << 3 | (p.validBits & 7), opClass,
                              ((r.modrm & 0xC0) == 0 ? 1 : 0) | ((r.modrm & 0x38) == 0x38 ? 2 : 0) | ((r.sib & 7) == 5 ? 4 : 0)));
    // The mask leaves out bits 21 to 23, the ModRM reg field, and everything above bit 25.
    runMap_.set(3, hashValues(15, descriptor & 0x31FFFFF, stateIndex, opClass));
    runMap_.set(3, hashValues(16, p.ringBack(1) & 0x3DFFF, p.state, 2 * operandCount, descriptor & 0xD7FF));
    runMap_.set(3, hashValues(17, p.ringBack(1) & 0xE0D7F4, p.ringBack(2) & 0xE0D7F4, stateIndex, descriptor & 0xE0D7FF));
    runMap_.set(3, hashValues(18, stateIndex));
    // After 0x0F, opcodes 0x80 to 0x8F are the near conditional jumps; 0xE8 and 0xE9 are near call
    // and jump.
    const std::uint64_t jump = (descriptor & 0x1000) != 0 && (r.opcode & 0xF0) == 0x80 ? 1 : 0;
    const std::uint64_t call = r.opcode == 0xE8 || r.opcode == 0xE9 ? 1 : 0;
    const std::uint64_t relative = (r.opClass & 3) == 1 ? 1 : 0;
    // The 0x100 keeps an operand byte of zero apart from having no operand byte at all.
    runMap_.set(3, hashValues(19, operandCount != 0 ? b | 0x100 : 0,
                              operandCount << 8 | static_cast<std::uint64_t>(p.previousState) << 4 | static_cast<std::uint64_t>(p.state),
                              jump + 2 * call + 4 * (r.operandSize16 ? 1 : 0) + 16 * relative));
}

void X86CodeModel::mix(Mixer& m)
{
    CoderState& s = state_;
    X86Parser& p = parser_;
    const int bp = s.bitPosition;
    if (bp == 0) {
        p.parse(s.history);
        // The parser runs on all data, so it can notice when code begins; the maps are used from
        // then on.
        if (p.codeDetected) {
            setContexts();
            // The top bit marks detected code. A state of at most 15 takes the next four bits, and
            // operandCount, at most 3 after a byte, fits the low three.
            s.x86Context = static_cast<std::uint8_t>(0x80 | p.state << 3 | p.record.operandCount);
        } else {
            s.x86Context = 0;
        }
    }
    const InstructionRecord& r = p.record;
    if (p.codeDetected) {
        runMap_.mix(m);
        directMap_.setHashedContext(hashValues(p.stateHash, bp));
        directMap_.mix(m);
    }
    // True while the bits of the current byte read so far are all zero, and so at bit position 0
    // as well.
    const bool allZero = (s.c0 & ((1 << bp) - 1)) == 0;
    const int e = (allZero ? 2 : 0) | (r.category == 12 ? 1 : 0);
    const int hasOperand = r.operandCount > 0 ? 1 : 0;
    m.setContext(static_cast<int>(p.stateIndex << 2) | e, 1024);
    // With a state of at most 15 the largest value is (7 + 120) * 8 + 7 = 1023, just inside the
    // range.
    m.setContext(((bp + 8 * p.state) << 3) | hasOperand * 4 | e, 1024);
    m.setContext((allZero ? 512 : 0) | static_cast<int>(p.stateHash & 0x1FF), 1024);
    // Shifting a 64-bit hash right by 51 leaves 13 bits, which matches the range of 8192.
    m.setContext(static_cast<int>(hashValues(r.opcode, p.state, p.ringBack(1) & 0x7F8) >> 51), 8192);
    m.setContext(static_cast<int>(hashValues(p.state, bp, r.opcode, r.operandCount) >> 51), 8192);
    m.setContext(static_cast<int>(hashValues(p.state, bp << 2 | (s.c0 & 3), p.categoryHistory & 0x1F,
                                             (r.category == 12 ? 4 : 0) | ((r.opClass & 3) == 1 ? 2 : 0) | hasOperand) >> 51),
                 8192);
}

}  // namespace dova
