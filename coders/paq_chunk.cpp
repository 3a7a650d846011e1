/*
 * Turns a range of a plan's coding order into a worker request and estimates what its child will
 * cost. One walk over the range gathers records, data spans, byte count and time; a second notes
 * which kinds occur, to size the memory reservation. The child's limit is then derived from that
 * reservation.
 */
#include "coders/paq_chunk.h"

#include "coders/paq_rates.h"

#include <algorithm>

namespace dova {
namespace {

constexpr std::uint64_t kCoderUnitsPerChild = 120;
constexpr std::uint64_t kModelsBase = 419430400;       // 400 MiB
constexpr std::uint64_t kModelsPlain = 209715200;      // 200 MiB more with plain data
constexpr std::uint64_t kModelsImage8 = 272629760;     // 260 MiB more with 8-bit images
constexpr std::uint64_t kModelsImage24 = 272629760;    // 260 MiB with 24- or 32-bit images
constexpr std::uint64_t kEncodeDataBase = 67239936;
constexpr std::uint64_t kDecodeDataBase = 33554432;
constexpr std::uint64_t kReplyHeadroom = 65536;

std::uint64_t coderUnit(int level)
{
    // 128 KiB at level 1, doubling with each level to 1 MiB at level 4; levels below 1 count as 1.
    return std::uint64_t{0x10000} << std::max(level, 1);
}

} // namespace

PaqChunkRequest paqChunkRequest(const SegmentPlan& plan, std::uint64_t first, std::uint64_t end, int level,
                                const std::uint8_t* input, std::span<const std::uint8_t> payload, bool decode)
{
    PaqChunkRequest request;
    request.decode = decode;
    request.level = level;
    double rateSum = 0;
    for (std::uint64_t position = first; position < end; ++position) {
        const std::uint32_t index = plan.order[position];
        const PaqSegment& piece = plan.pieces[index];
        appendPaqSegmentRecord(request.records, piece);
        if (!decode) {
            // The parts only point into input, or into payload when decoding, so those buffers
            // must outlive the request. They follow the order of the records.
            request.parts.emplace_back(input + plan.offsets[index], piece.length);
        }
        request.rawBytes += piece.length;
        rateSum += paqRateSeconds(piece.kind, piece.length);
    }
    if (decode) {
        request.parts.push_back(payload);
    }
    request.seconds = rateSum;
    request.memoryNeed = paqChunkMemoryNeed(plan, first, end, level, decode, payload.size());
    return request;
}

std::uint64_t paqChunkMemoryNeed(const SegmentPlan& plan, std::uint64_t first, std::uint64_t end, int level,
                                 bool decode, std::uint64_t codedBytes)
{
    bool plain = false;
    bool image8 = false;
    bool image24 = false;
    std::uint64_t raw = 0;
    for (std::uint64_t position = first; position < end; ++position) {
        const PaqSegment& piece = plan.pieces[plan.order[position]];
        plain = plain || piece.kind == 0;
        image8 = image8 || piece.kind == 2 || piece.kind == 3;
        image24 = image24 || piece.kind == 4 || piece.kind == 5;
        raw += piece.length;
    }
    // Each model group is charged once, however many pieces use it. Encoding 16 MiB of plain data
    // at level 4 needs 120 + 400 + 200 MiB for tables and models, then 64 + 2 + 64.125 MiB for
    // data, 850.125 MiB in all.
    std::uint64_t need = coderUnit(level) * kCoderUnitsPerChild + kModelsBase;
    need += plain ? kModelsPlain : 0;
    need += image8 ? kModelsImage8 : 0;
    need += image24 ? kModelsImage24 : 0;
    need += decode ? 2 * (codedBytes + raw + kDecodeDataBase) : 4 * raw + 2 * (raw / 16) + kEncodeDataBase;
    return need;
}

std::uint64_t paqChildMemoryLimit(std::uint64_t need)
{
    return need + need / 4;
}

std::uint64_t paqEncodeReplyCapacity(std::uint64_t raw)
{
    // For 1 MiB of raw data this gives 1048576 + 65536 + 65536 = 1179648 bytes, which leaves room
    // for data that grows when coded.
    return raw + raw / 16 + kReplyHeadroom;
}

} // namespace dova
