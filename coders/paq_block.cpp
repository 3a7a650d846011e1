/*
 * Converts between a planned, coded stream and its stored block. Writing flattens the plan into
 * one table of mostly varints, packs it with LZMA2 and places it between a fixed header and the
 * coded chunks. Parsing runs in stages: header counts, table unpacking, pieces, order, chunks,
 * then placement. Each stage relies on bounds proved by the earlier ones, so their order matters.
 * Writer and reader share checkPaqBlockHeader, and the field order in paqBlockTable must match the
 * order of the read functions.
 */
#include "coders/paq_block.h"

#include "coders/backend.h"
#include "coders/decode_observer.h"
#include "coders/lzma2_backend.h"
#include "coders/paq_rates.h"
#include "util/scoped_override.h"

#include <algorithm>
#include <new>

namespace dova {
namespace {

// The smallest and largest table bytes of one piece (kind, width, length,
// order entry) and of one chunk (piece count, coded size).
constexpr std::uint64_t kMinPieceTableBytes = 4;
// One byte of kind, up to 5 varint bytes for a 32-bit width, 10 for a 64-bit length and 5 for a
// 32-bit order entry add up to 21.
constexpr std::uint64_t kMaxPieceTableBytes = 21;
constexpr std::uint64_t kMinChunkTableBytes = 2;
// A 32-bit piece count takes up to 5 varint bytes and a 64-bit coded size up to 10.
constexpr std::uint64_t kMaxChunkTableBytes = 15;
// A plan has at most one chunk per this many raw bytes, plus a few.
constexpr std::uint64_t kMinChunkBytes =
    std::max<std::uint64_t>(1, std::min<std::uint64_t>(kPaqSmallestPieceTarget / 4, 65536));
constexpr std::uint64_t kSpareChunks = 16;
// Nine groups of seven bits hold only 63 bits, so a 64-bit value can need a tenth byte.
constexpr int kMaxVarintBytes = 10;

// Reads varints and bytes from the unpacked table; ok turns false at the
// first read that does not fit and stays false.
struct TableReader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;

    // A failed read returns 0, which is also a valid byte, so callers must test ok before they
    // trust a value.
    std::uint8_t byte()
    {
        if (!ok || at == end) {
            ok = false;
            return 0;
        }
        return *at++;
    }

    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int i = 0; i < kMaxVarintBytes && ok; ++i) {
            std::uint8_t b = byte();
            value |= std::uint64_t{b & 0x7Fu} << (7 * i);
            if ((b & 0x80) == 0) {
                return value;
            }
        }
        // Reached when ten bytes in a row carry the continuation bit, or when the table ends
        // inside a number.
        ok = false;
        return 0;
    }
};

bool unpackTable(const std::uint8_t* packed, std::uint32_t packedLength, std::uint32_t rawLength,
                 DecodeBuffer& table, bool& outOfMemory)
{
    // The calling thread's decode observer follows the stream's output; the
    // table is not part of it.
    const ScopedOverride muted(setDecodeObserver, static_cast<DecodeObserver*>(nullptr));
    Backend* lzma2 = backendFor(CoderId::Normal);
    return lzma2 != nullptr && lzma2->decodeOom(packed, packedLength, rawLength, table, &outOfMemory);
}

// Reads the pieces in stream order and derives each offset as the sum of the lengths before it.
// Comparing a length with rawLength - sum, rather than adding first, keeps the sum from
// overflowing. The lengths must add up to exactly rawLength.
bool readPieces(TableReader& table, std::uint64_t rawLength, ParsedPaqBlock& out, std::uint32_t pieces)
{
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        PaqSegment piece;
        piece.kind = table.byte();
        std::uint64_t width = table.varint();
        piece.length = table.varint();
        if (!table.ok || width > UINT32_MAX) {
            return false;
        }
        piece.width = static_cast<std::uint32_t>(width);
        if (!isValidPaqSegment(piece) || piece.length > rawLength - sum) {
            return false;
        }
        out.plan.pieces.push_back(piece);
        out.plan.offsets.push_back(sum);
        sum += piece.length;
    }
    return sum == rawLength;
}

// Accepts only a permutation of the piece indexes: as many entries as pieces, each in range and
// none repeated. With three pieces, 2, 0, 1 passes, while 2, 0, 2 fails at the third entry.
bool readOrder(TableReader& table, ParsedPaqBlock& out, std::uint32_t pieces)
{
    std::vector<bool> seen(pieces, false);
    for (std::uint32_t i = 0; i < pieces; ++i) {
        std::uint64_t piece = table.varint();
        if (!table.ok || piece >= pieces || seen[piece]) {
            return false;
        }
        seen[piece] = true;
        out.plan.order.push_back(static_cast<std::uint32_t>(piece));
    }
    return true;
}

// Reads all piece counts first and then all coded sizes, as the table stores them. Each value is
// held against what is left of its total, so neither sum can wrap, and both totals must be used up
// exactly. A count or size of zero is refused, so no chunk is empty.
bool readChunks(TableReader& table, ParsedPaqBlock& out, std::uint32_t pieces, std::uint32_t chunks,
                std::uint64_t payloadLength)
{
    std::uint64_t counted = 0;
    for (std::uint32_t k = 0; k < chunks; ++k) {
        std::uint64_t count = table.varint();
        if (!table.ok || count == 0 || count > kPaqMaxSegments || count > pieces - counted) {
            return false;
        }
        counted += count;
        out.plan.chunkCounts.push_back(static_cast<std::uint32_t>(count));
    }
    std::uint64_t coded = 0;
    for (std::uint32_t k = 0; k < chunks; ++k) {
        std::uint64_t size = table.varint();
        if (!table.ok || size == 0 || size > kPaqMaxRequestBytes || size > payloadLength - coded) {
            return false;
        }
        coded += size;
        out.codedSizes.push_back(size);
    }
    return counted == pieces && coded == payloadLength;
}

// Chunk bounds in the order and in the block; every chunk must fit one
// worker request. Adds up the decode-time estimate.
bool placeChunks(ParsedPaqBlock& out, std::uint64_t payloadStart)
{
    // Needs the counts to add up to the length of the order, which readChunks has checked;
    // otherwise the positions below could run past it. With counts 2 and 1, coded sizes 100 and 40
    // and payloadStart 50, chunkStarts becomes 0, 2, 3 and payloadOffsets 50, 150, 190.
    const std::size_t chunks = out.plan.chunkCounts.size();
    out.chunkStarts = paqChunkStarts(out.plan);
    out.payloadOffsets.push_back(payloadStart);
    double rateSum = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
        std::uint64_t raw = 0;
        for (std::uint64_t position = out.chunkStarts[k]; position < out.chunkStarts[k + 1]; ++position) {
            const PaqSegment& piece = out.plan.pieces[out.plan.order[position]];
            if (piece.length > kPaqMaxRequestBytes - raw) {
                return false;
            }
            raw += piece.length;
            rateSum += paqRateSeconds(piece.kind, piece.length);
        }
        out.payloadOffsets.push_back(out.payloadOffsets[k] + out.codedSizes[k]);
    }
    out.seconds = paqBlockSeconds(chunks, rateSum);
    return true;
}

} // namespace

void appendVarint(Bytes& out, std::uint64_t value)
{
    while (value >= 0x80) {
        // The cast keeps the low seven bits plus the continuation bit. 300 is written as 0xAC,
        // 0x02: its low seven bits are 0x2C, and 2 remains after the shift.
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

bool checkPaqBlockHeader(std::uint32_t pieces, std::uint32_t chunks, std::uint32_t tableRaw,
                         std::uint32_t tablePacked, std::uint64_t blockLength, std::uint64_t rawLength)
{
    // Widened to 64 bits so that the products below cannot overflow. Three pieces in two chunks
    // allow a table of 4 * 3 + 2 * 2 = 16 to 21 * 3 + 15 * 2 = 93 bytes. The spare chunks let
    // short streams through, where the division rounds down to zero. The test of blockLength
    // against the header size must precede the subtraction, which would otherwise wrap.
    const std::uint64_t p = pieces;
    const std::uint64_t c = chunks;
    return rawLength > 0 && p > 0 && p <= rawLength && c > 0 && c <= p && p <= kPaqMaxSegments &&
           tableRaw >= 1 && tableRaw <= kPaqMaxTableBytes &&
           kMinPieceTableBytes * p + kMinChunkTableBytes * c <= tableRaw &&
           tableRaw <= kMaxPieceTableBytes * p + kMaxChunkTableBytes * c &&
           c <= rawLength / kMinChunkBytes + kSpareChunks && blockLength >= kPaqBlockHeaderSize &&
           tablePacked <= blockLength - kPaqBlockHeaderSize;
}

Bytes paqBlockTable(const SegmentPlan& plan, const std::vector<std::uint64_t>& codedSizes)
{
    Bytes table;
    for (const PaqSegment& piece : plan.pieces) {
        table.push_back(piece.kind);
        appendVarint(table, piece.width);
        appendVarint(table, piece.length);
    }
    for (std::uint32_t piece : plan.order) {
        appendVarint(table, piece);
    }
    for (std::uint32_t count : plan.chunkCounts) {
        appendVarint(table, count);
    }
    for (std::uint64_t size : codedSizes) {
        appendVarint(table, size);
    }
    return table;
}

bool writePaqBlock(Bytes& out, int level, std::uint64_t rawLength, const SegmentPlan& plan,
                   const std::vector<Bytes>& coded)
{
    // Cleared first and filled only after the last check, so every return of false leaves out
    // empty.
    out.clear();
    if (level < 1 || level > 4 || coded.size() != plan.chunkCounts.size() ||
        plan.pieces.size() > kPaqMaxSegments) {
        return false;
    }
    // The plan must agree with itself before it is stored: the piece lengths cover the stream, the
    // order has one entry per piece and the chunk counts use up the order. The reader refuses a
    // block where one of these fails.
    std::uint64_t planned = 0;
    for (const PaqSegment& piece : plan.pieces) {
        planned += piece.length;
    }
    std::uint64_t counted = 0;
    for (std::uint32_t count : plan.chunkCounts) {
        counted += count;
    }
    if (planned != rawLength || plan.order.size() != plan.pieces.size() || counted != plan.order.size()) {
        return false;
    }
    std::vector<std::uint64_t> codedSizes;
    std::uint64_t payloadLength = 0;
    for (const Bytes& chunk : coded) {
        if (chunk.empty() || chunk.size() > kPaqMaxRequestBytes) {
            return false;
        }
        codedSizes.push_back(chunk.size());
        payloadLength += chunk.size();
    }
    const Bytes table = paqBlockTable(plan, codedSizes);
    if (table.size() > kPaqMaxTableBytes) {
        return false;
    }
    const Bytes packed = lzma2Encode(table, 1, kPaqTableDictionary);
    if (packed.empty() || packed.size() > UINT32_MAX) {
        return false;
    }
    const auto pieces = static_cast<std::uint32_t>(plan.pieces.size());
    const auto chunks = static_cast<std::uint32_t>(coded.size());
    const auto tableRaw = static_cast<std::uint32_t>(table.size());
    const auto tablePacked = static_cast<std::uint32_t>(packed.size());
    const std::uint64_t blockLength = kPaqBlockHeaderSize + packed.size() + payloadLength;
    // The same test the parser applies first, so a block whose header it would refuse is not
    // written.
    if (!checkPaqBlockHeader(pieces, chunks, tableRaw, tablePacked, blockLength, rawLength)) {
        return false;
    }
    out.reserve(blockLength);
    // The format byte, the level byte and four 32-bit values make up the 18 header bytes.
    out.push_back(kPaqBlockFormat);
    out.push_back(static_cast<std::uint8_t>(level));
    appendU32(out, pieces);
    appendU32(out, chunks);
    appendU32(out, tableRaw);
    appendU32(out, tablePacked);
    out.insert(out.end(), packed.begin(), packed.end());
    for (const Bytes& chunk : coded) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return true;
}

bool parsePaqBlock(const std::uint8_t* block, std::uint64_t length, std::uint64_t rawLength, ParsedPaqBlock& out,
                   bool* outOfMemory)
{
    // Lets the code below report through oom whether or not the caller passed a pointer.
    bool scratch = false;
    bool& oom = outOfMemory != nullptr ? *outOfMemory : scratch;
    oom = false;
    try {
        out = ParsedPaqBlock{};
        // The length test comes first because block[0] and block[1] may be read only once the
        // header is known to be there. From here on, a return of false can leave out partly
        // filled, so callers must not use it then.
        if (length < kPaqBlockHeaderSize || block[0] != kPaqBlockFormat || rawLength == 0 || block[1] < 1 ||
            block[1] > 4) {
            return false;
        }
        ByteReader header(block + 2, kPaqBlockHeaderSize - 2);
        const std::uint32_t pieces = header.readU32();
        const std::uint32_t chunks = header.readU32();
        const std::uint32_t tableRaw = header.readU32();
        const std::uint32_t tablePacked = header.readU32();
        if (!checkPaqBlockHeader(pieces, chunks, tableRaw, tablePacked, length, rawLength)) {
            return false;
        }
        out.level = block[1];

        DecodeBuffer table;
        if (!unpackTable(block + kPaqBlockHeaderSize, tablePacked, tableRaw, table, oom)) {
            return false;
        }
        // The table holds at least four bytes a piece, so these are no larger
        // than what it proved.
        out.plan.pieces.reserve(pieces);
        out.plan.offsets.reserve(pieces);
        out.plan.order.reserve(pieces);
        out.plan.chunkCounts.reserve(chunks);
        out.codedSizes.reserve(chunks);
        out.payloadOffsets.reserve(std::size_t{chunks} + 1);

        // Cannot exceed length, since the header check has bounded tablePacked by the bytes after
        // the header. Chunk offsets are therefore relative to the start of the block.
        const std::uint64_t payloadStart = kPaqBlockHeaderSize + tablePacked;
        TableReader reader{table.data.get(), table.data.get() + table.size};
        // The reads share one cursor and must run in the order in which the table was written. The
        // last test refuses a table with bytes left over.
        if (!readPieces(reader, rawLength, out, pieces) || !readOrder(reader, out, pieces) ||
            !readChunks(reader, out, pieces, chunks, length - payloadStart) || reader.at != reader.end) {
            return false;
        }
        return placeChunks(out, payloadStart);
    } catch (const std::bad_alloc&) {
        oom = true;
        return false;
    }
}

} // namespace dova
