/*
 * Builds blocks for the PAQ tests in two ways. fakeBlock plans a stream, gathers each chunk's raw
 * bytes in coding order, XORs them and passes them to the real writer, while assembleBlock puts a
 * header, a packed table and a payload together directly, so that a test can make blocks the
 * writer would not.
 */
#include "paq_test_blocks.h"

#include "coders/lzma2_backend.h"

namespace dova::paqtest {

std::vector<StreamSegment> segs(const std::vector<SegmentSpec>& specs)
{
    std::vector<StreamSegment> out;
    for (const SegmentSpec& spec : specs) {
        out.push_back({static_cast<SegmentKind>(spec.kind), spec.rowBytes, spec.size});
    }
    return out;
}

Bytes fakeCode(const Bytes& raw)
{
    Bytes coded = raw;
    for (std::uint8_t& b : coded) {
        b ^= kFakeCodeKey;
    }
    return coded;
}

// chunkStarts holds positions in plan.order, not byte offsets, and needs an entry after chunk k to
// mark its end. Each position names a piece, whose offset then finds its bytes in the input.
Bytes chunkBytes(const SegmentPlan& plan, const std::vector<std::uint64_t>& chunkStarts, std::size_t k,
                 const Bytes& input)
{
    Bytes raw;
    for (std::uint64_t position = chunkStarts[k]; position < chunkStarts[k + 1]; ++position) {
        const std::uint32_t piece = plan.order[position];
        const auto begin = input.begin() + static_cast<std::ptrdiff_t>(plan.offsets[piece]);
        raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(plan.pieces[piece].length));
    }
    return raw;
}

Bytes fakeBlockOfPlan(const Bytes& input, const SegmentPlan& plan, int level)
{
    const std::vector<std::uint64_t> starts = paqChunkStarts(plan);
    std::vector<Bytes> coded;
    for (std::size_t k = 0; k < plan.chunkCounts.size(); ++k) {
        coded.push_back(fakeCode(chunkBytes(plan, starts, k, input)));
    }
    Bytes block;
    writePaqBlock(block, level, input.size(), plan, coded);
    return block;
}

Bytes fakeBlock(const Bytes& input, const std::vector<StreamSegment>& segments, int level)
{
    SegmentPlan plan;
    planSegments(plan, input.size(), segments);
    return fakeBlockOfPlan(input, plan, level);
}

// Lays out format, level, four 32-bit fields, the packed table and the payload. The deltas change
// just the two sizes written in the header, never the table bytes; signed sums let a size be
// understated too.
Bytes assembleBlock(const RawBlock& raw)
{
    const Bytes packed = lzma2Encode(raw.table, 1, kPaqTableDictionary);
    Bytes block{raw.format, raw.level};
    appendU32(block, raw.pieces);
    appendU32(block, raw.chunks);
    appendU32(block, static_cast<std::uint32_t>(static_cast<std::int64_t>(raw.table.size()) + raw.tableRawDelta));
    appendU32(block, static_cast<std::uint32_t>(static_cast<std::int64_t>(packed.size()) + raw.tablePackedDelta));
    block.insert(block.end(), packed.begin(), packed.end());
    block.insert(block.end(), raw.payload.begin(), raw.payload.end());
    return block;
}

// Builds runs of 1 to 97 bytes from a generator whose arithmetic wraps at 32 bits, so equal size
// and seed give equal bytes everywhere. A run repeats one byte, steps through letters by 7, or
// climbs by 3; the last is cut at size.
Bytes streamBytes(std::uint64_t size, std::uint32_t seed)
{
    Bytes out;
    out.reserve(size);
    std::uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t run = 1 + (state >> 16) % 97;
        const std::uint8_t kind = static_cast<std::uint8_t>((state >> 8) % 3);
        for (std::uint32_t i = 0; i < run && out.size() < size; ++i) {
            out.push_back(kind == 0 ? static_cast<std::uint8_t>(state >> 24)
                          : kind == 1 ? static_cast<std::uint8_t>('a' + (state + i * 7) % 26)
                                      : static_cast<std::uint8_t>(i * 3 + seed));
        }
    }
    return out;
}

} // namespace dova::paqtest
