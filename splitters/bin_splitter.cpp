/*
 * Cuts a model file into six streams of like bytes and joins them back without loss. Both
 * directions walk record by record and take each record's length and layout from binOpcodeInfo.
 * Vertex coordinates and face indices become zigzag deltas; all else is copied as it stands. A
 * split is accepted only after joinBinModel has rebuilt the same bytes, so the join serves as
 * decoder and as check. The two walks must visit the streams in the same order and update
 * Predictions alike, so a change to one needs its mirror in the other.
 */
#include "splitters/bin_splitter.h"
#include "util/byte_order.h"

#include <cstring>

namespace dova {

namespace {

// Counts with this bit set are refused. That keeps a count below 2^31 and, with elements of at
// most 32 bytes, a list below 2^36 bytes, so the 64-bit lengths cannot wrap.
constexpr std::uint32_t kCountTopBit = 0x80000000u;
constexpr std::uint32_t kFaceCountBytes = 4;  // face lists: the count after the opcode
constexpr std::uint32_t kFaceHeaderBytes = 16; // face lists: offsets 8 to 23, kept with the normals
constexpr std::uint32_t kVertexBytes = 12;
constexpr std::uint32_t kFaceIndexBytes = 4;
constexpr std::uint32_t kFaceUvBytes = 8;

// Moves the sign into the lowest bit so that small steps either way give small codes: 0, -1, 1, -2
// become 0, 1, 2, 3. The right shift is all ones for a negative delta and 0 otherwise.
std::uint32_t zigzag(std::uint32_t delta)
{
    return (delta << 1) ^ static_cast<std::uint32_t>(static_cast<std::int32_t>(delta) >> 31);
}

// Inverse of zigzag: code 3 gives 1 ^ 0xFFFFFFFF, which is -2 as a signed value, and code 4 gives
// 2.
std::uint32_t unzigzag(std::uint32_t code)
{
    return (code >> 1) ^ (0u - (code & 1u));
}

void append(Bytes& out, const std::uint8_t* from, std::uint64_t n)
{
    out.insert(out.end(), from, from + n);
}

bool isFaceKind(std::uint8_t kind)
{
    return kind == 7 || kind == 8;
}

// One part being read front to back by the join.
struct PartCursor {
    std::span<const std::uint8_t> part;
    std::uint64_t pos = 0;

    // The next n bytes; false when fewer are left.
    bool take(std::uint64_t n, const std::uint8_t*& at)
    {
        // pos never exceeds part.size(), so this subtraction cannot wrap, while a test on pos + n
        // could for a large n. On false neither pos nor at changes.
        if (n > part.size() - pos) {
            return false;
        }
        at = part.data() + pos;
        pos += n;
        return true;
    }
    bool usedUp() const { return pos == part.size(); }
};

// Running values of the delta codes; they carry across records.
struct Predictions {
    // Unsigned, so deltas and sums wrap modulo 2^32 and two values far apart still round-trip.
    std::uint32_t vertex[3] = {0, 0, 0};
    std::uint32_t face = 0;
};

// Deals the records out to the parts, front to back. False on an unknown opcode, a record that
// runs past the end or a missing end record; parts is then half filled. v is the start of the
// current record and stays at or below size.
bool splitRecords(const std::uint8_t* data, std::size_t size, BinParts& parts)
{
    Predictions prev;
    std::uint64_t v = 0;
    for (;;) {
        if (size - v < 4) {
            return false; // no end record
        }
        const std::uint8_t* rec = data + v;
        const std::uint32_t opcode = loadLittleEndian32(rec);
        const BinOpcodeInfo info = binOpcodeInfo(opcode);
        if (!info.known) {
            return false;
        }
        std::uint64_t length = info.size;
        std::uint64_t count = 0;
        if (info.kind != 0) {
            // The fixed part must be present before the count inside it is read.
            if (size - v < info.size) {
                return false;
            }
            count = loadLittleEndian32(rec + info.countOffset);
            if (count & kCountTopBit) {
                return false;
            }
            // A vertex list of 2 elements is 12 + 2 * 12 = 36 bytes long.
            length += count * info.elementSize;
        }
        if (size - v < length) {
            return false;
        }
        // The highest known opcode is 66, so one byte holds it without loss.
        parts.ops.push_back(static_cast<std::uint8_t>(opcode));
        switch (info.kind) {
        case 1:
            // The header goes to other with its count, which tells the join how much to take from
            // the other streams.
            append(parts.other, rec + 4, info.size - 4);
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint8_t* vertex = rec + info.size + k * kVertexBytes;
                for (int axis = 0; axis < 3; ++axis) {
                    const std::uint32_t value = loadLittleEndian32(vertex + 4 * axis);
                    // Each axis is predicted from the same axis of the vertex before: x values 100
                    // and 103, starting from 0, give the codes 200 and 6.
                    appendU32(parts.verts, zigzag(value - prev.vertex[axis]));
                    prev.vertex[axis] = value;
                }
            }
            break;
        case 2:
            append(parts.other, rec + 4, info.size - 4);
            append(parts.normals, rec + info.size, length - info.size);
            break;
        case 3:
            append(parts.other, rec + 4, info.size - 4);
            append(parts.uvs, rec + info.size, length - info.size);
            break;
        case 7:
        case 8:
            // A textured face list with one element has 36 bytes: 4 of opcode (1 in ops), 4 to
            // other, 16 to normals, 4 to faces and 8 to uvs.
            append(parts.other, rec + 4, kFaceCountBytes);
            append(parts.normals, rec + 4 + kFaceCountBytes, kFaceHeaderBytes);
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint8_t* element = rec + info.size + k * info.elementSize;
                const std::uint32_t index = loadLittleEndian32(element);
                appendU32(parts.faces, zigzag(index - prev.face));
                prev.face = index;
                if (info.kind == 8) {
                    append(parts.uvs, element + kFaceIndexBytes, kFaceUvBytes);
                }
            }
            break;
        default: // kind 0 and the lists kept whole
            append(parts.other, rec + 4, length - 4);
            break;
        }
        v += length;
        if (opcode == 0) {
            // The end record has no body, so v is now the start of the tail. Its length is stored
            // nowhere: the join takes what is left of other, so the tail must go in last.
            append(parts.other, data + v, size - v);
            return true;
        }
    }
}

} // namespace

// Layout table for both directions. The join subtracts the 4 opcode bytes from size and, for
// lists, from countOffset, so neither may be less than 4. Kinds 1, 7 and 8 are walked with fixed
// constants and need element sizes 12, 4 and 12. A new opcode must fit in one byte.
BinOpcodeInfo binOpcodeInfo(std::uint32_t opcode)
{
    auto fixed = [](std::uint32_t size) { return BinOpcodeInfo{true, 0, size, 0, 0}; };
    auto list = [](std::uint8_t kind, std::uint32_t size, std::uint32_t countOffset, std::uint32_t elementSize) {
        return BinOpcodeInfo{true, kind, size, countOffset, elementSize};
    };
    switch (opcode) {
    case 0:
        return fixed(4);
    case 1:
        return fixed(16);
    case 2:
        return list(1, 12, 8, 12);
    case 3:
        return list(2, 12, 8, 12);
    case 4:
        return list(3, 12, 8, 8);
    case 5: case 6: case 7: case 8: case 15: case 21: case 25: case 26: case 27: case 33:
        return list(7, 24, 4, 4);
    case 9: case 66:
        return fixed(32);
    case 10: case 11: case 18: case 20: case 61:
        return fixed(8);
    case 12:
        return fixed(28);
    case 13:
        return fixed(24);
    case 14: case 17: case 24: case 30: case 34: case 41: case 51: case 52: case 56: case 64:
        return list(8, 24, 4, 12);
    case 16:
        return fixed(20);
    case 22:
        return list(5, 8, 4, 4);
    case 23:
        return fixed(12);
    case 29:
        return list(6, 28, 8, 32);
    case 31:
        return list(4, 12, 8, 4);
    case 32:
        return fixed(344);
    case 62:
        return fixed(72);
    case 63:
        return fixed(48);
    case 65:
        return fixed(4376);
    default:
        return {};
    }
}

bool splitBinModel(const std::uint8_t* data, std::size_t size, BinParts& out)
{
    out = BinParts{};
    // Filled apart from out, so a failed split leaves out empty and not half filled.
    BinParts parts;
    if (splitRecords(data, size, parts)) {
        const Bytes joined = joinBinModel(parts);
        if (joined.size() == size && std::memcmp(joined.data(), data, size) == 0) {
            out = std::move(parts);
            return true;
        }
    }
    return false;
}

bool splitBinModel(const Bytes& data, BinParts& out)
{
    return splitBinModel(data.data(), data.size(), out);
}

// Replays the records in the order of ops, drawing each body from the streams its kind uses. Every
// take is checked before its bytes are copied, so a count too large for its stream ends in an
// empty result.
Bytes joinBinModel(const BinPartViews& parts)
{
    PartCursor ops{parts.ops};
    PartCursor verts{parts.verts};
    PartCursor normals{parts.normals};
    PartCursor uvs{parts.uvs};
    PartCursor faces{parts.faces};
    PartCursor other{parts.other};
    Bytes out;
    // This sum is the exact file size when the parts are consistent, the same one
    // checkBinPartSizes tests.
    out.reserve(parts.verts.size() + parts.normals.size() + parts.uvs.size() + parts.faces.size() +
                parts.other.size() + 4 * parts.ops.size());
    Predictions prev;
    for (;;) {
        const std::uint8_t* opByte = nullptr;
        if (!ops.take(1, opByte)) {
            return {}; // no end record
        }
        const std::uint32_t opcode = *opByte;
        const BinOpcodeInfo info = binOpcodeInfo(opcode);
        if (!info.known) {
            return {};
        }
        appendU32(out, opcode);
        if (info.kind == 0) {
            const std::uint8_t* body = nullptr;
            if (!other.take(info.size - 4, body)) {
                return {};
            }
            append(out, body, info.size - 4);
            if (opcode == 0) {
                const std::uint64_t rest = parts.other.size() - other.pos;
                const std::uint8_t* tail = nullptr;
                // Cannot fail, as rest is just what the cursor has left.
                other.take(rest, tail);
                append(out, tail, rest);
                break;
            }
            continue;
        }
        // For face lists other holds only the count; the 16 bytes after it come from normals.
        const std::uint64_t headerBytes = isFaceKind(info.kind) ? kFaceCountBytes : info.size - 4;
        const std::uint8_t* header = nullptr;
        if (!other.take(headerBytes, header)) {
            return {};
        }
        // Offsets in the table count from the opcode, which is not in other, hence the 4 less: a
        // count at 8 in the record is at 4 here.
        const std::uint64_t count = loadLittleEndian32(header + (info.countOffset - 4));
        if (count & kCountTopBit) {
            return {};
        }
        append(out, header, headerBytes);
        switch (info.kind) {
        case 1: {
            const std::uint8_t* codes = nullptr;
            if (!verts.take(count * kVertexBytes, codes)) {
                return {};
            }
            for (std::uint64_t k = 0; k < 3 * count; ++k) {
                // The codes run x, y, z, x and so on, so k % 3 picks the axis.
                std::uint32_t& value = prev.vertex[k % 3];
                value += unzigzag(loadLittleEndian32(codes + 4 * k));
                appendU32(out, value);
            }
            break;
        }
        case 2:
        case 3: {
            PartCursor& from = info.kind == 2 ? normals : uvs;
            const std::uint64_t n = count * info.elementSize;
            const std::uint8_t* elements = nullptr;
            if (!from.take(n, elements)) {
                return {};
            }
            append(out, elements, n);
            break;
        }
        case 7:
        case 8: {
            const std::uint8_t* faceHeader = nullptr;
            const std::uint8_t* codes = nullptr;
            const std::uint8_t* coords = nullptr;
            // All three takes come before any output. coords stays null for kind 7, which never
            // reads it.
            if (!normals.take(kFaceHeaderBytes, faceHeader) || !faces.take(count * kFaceIndexBytes, codes) ||
                (info.kind == 8 && !uvs.take(count * kFaceUvBytes, coords))) {
                return {};
            }
            append(out, faceHeader, kFaceHeaderBytes);
            for (std::uint64_t k = 0; k < count; ++k) {
                prev.face += unzigzag(loadLittleEndian32(codes + kFaceIndexBytes * k));
                appendU32(out, prev.face);
                if (info.kind == 8) {
                    append(out, coords + kFaceUvBytes * k, kFaceUvBytes);
                }
            }
            break;
        }
        default: { // lists kept whole
            const std::uint64_t n = count * info.elementSize;
            const std::uint8_t* elements = nullptr;
            if (!other.take(n, elements)) {
                return {};
            }
            append(out, elements, n);
            break;
        }
        }
    }
    // Bytes left over would be dropped unnoticed, so they make the parts inconsistent. other needs
    // no test, since the end record takes all of it.
    if (!ops.usedUp() || !verts.usedUp() || !normals.usedUp() || !uvs.usedUp() || !faces.usedUp()) {
        return {};
    }
    return out;
}

Bytes joinBinModel(const BinParts& parts)
{
    return joinBinModel(BinPartViews{parts.ops, parts.verts, parts.normals, parts.uvs, parts.faces, parts.other});
}

bool checkBinPartSizes(std::uint64_t ops, std::uint64_t verts, std::uint64_t normals, std::uint64_t uvs,
                       std::uint64_t faces, std::uint64_t other, std::uint64_t fileSize)
{
    // Even an empty model has its end record, so ops holds at least one byte.
    if (ops == 0) {
        return false;
    }
    // Take every term off the file size, so that no sum can wrap.
    std::uint64_t rest = fileSize;
    // ops is listed four times because 4 * ops could wrap. One vertex and an end record: ops 2,
    // verts 12 and other 8 take 8 + 12 + 8 = 28 off the file size.
    for (std::uint64_t term : {ops, ops, ops, ops, verts, normals, uvs, faces, other}) {
        if (term > rest) {
            return false;
        }
        rest -= term;
    }
    return rest == 0;
}

} // namespace dova
