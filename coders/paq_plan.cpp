/*
 * Splits a stream into typed pieces, decides the order in which they are coded and groups them
 * into chunks. Segments first become cleaned-up records, the records are sorted so that like data
 * is coded together, and each is cut into pieces near a target size. Pieces and offsets stay in
 * stream order; only plan.order carries the coding order, and chunks are runs of that order.
 */
#include "coders/paq_plan.h"

#include "coders/img_regions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dova {
namespace {

// A segment as the coder can take it: unknown kinds, images that break the
// image rule and text or plain with a width become plain.
PaqSegment normalised(const StreamSegment& segment)
{
    PaqSegment record{static_cast<std::uint8_t>(segment.kind), segment.rowBytes, segment.size};
    bool plainAgain = record.kind >= 6 || (record.kind >= 2 && !isValidPaqSegment(record)) ||
                      (record.kind <= 1 && record.width != 0);
    if (plainAgain) {
        record.kind = 0;
        record.width = 0;
    }
    return record;
}

std::vector<PaqSegment> recordsOf(std::uint64_t n, const std::vector<StreamSegment>& segments)
{
    std::vector<PaqSegment> records;
    // Segments that do not cover the stream exactly are dropped as a whole, and the stream becomes
    // one plain record. An empty stream gives no records and so an empty plan.
    if (segments.empty() || !segmentsCoverStream(segments, n)) {
        if (n > 0) {
            records.push_back(PaqSegment{0, 0, n});
        }
        return records;
    }
    for (const StreamSegment& segment : segments) {
        if (segment.size == 0) {
            continue;
        }
        PaqSegment record = normalised(segment);
        // Neighbouring text or plain records of one kind are joined, also when normalised has just
        // made them plain. Images stay separate, as each has its own rows.
        if (record.kind <= 1 && !records.empty() && records.back().kind == record.kind) {
            records.back().length += record.length;
        } else {
            records.push_back(record);
        }
    }
    return records;
}

// Sort key (kind, width, length), where text and plain records have neither
// width nor length, so that they stay in stream order.
bool codedBefore(const PaqSegment& a, const PaqSegment& b)
{
    if (a.kind != b.kind) {
        return a.kind < b.kind;
    }
    if (a.kind <= 1) {
        return false;
    }
    return a.width != b.width ? a.width < b.width : a.length < b.length;
}

} // namespace

std::uint64_t paqPieceTarget(std::uint64_t n)
{
    // A quarter of the stream rounded down, plus one, then clamped: 4000000 bytes give 1000001
    // before the clamp.
    double quarter = std::floor(static_cast<double>(n) / 4.0);
    std::uint64_t target = quarter >= static_cast<double>(kPaqLargestPieceTarget)
                               ? kPaqLargestPieceTarget
                               : static_cast<std::uint64_t>(quarter) + 1;
    return std::clamp(target, kPaqSmallestPieceTarget, kPaqLargestPieceTarget);
}

void planSegments(SegmentPlan& plan, std::uint64_t inputSize, const std::vector<StreamSegment>& segments)
{
    plan = SegmentPlan{};
    const std::vector<PaqSegment> records = recordsOf(inputSize, segments);

    std::vector<std::uint32_t> recordOrder(records.size());
    std::iota(recordOrder.begin(), recordOrder.end(), std::uint32_t{0});
    // The sort must be stable, because records with equal keys, such as all text records, keep
    // their stream order only through it.
    std::stable_sort(recordOrder.begin(), recordOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
        return codedBefore(records[a], records[b]);
    });

    const std::uint64_t target = paqPieceTarget(inputSize);
    // Record r owns the pieces from firstPiece[r] up to firstPiece[r + 1]; the extra last entry
    // closes the final record.
    std::vector<std::uint32_t> firstPiece(records.size() + 1);
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PaqSegment& record = records[i];
        firstPiece[i] = static_cast<std::uint32_t>(plan.pieces.size());
        const bool image = record.kind >= 2;
        const std::uint64_t w = record.width;
        // Image pieces hold whole rows.
        const std::uint64_t m = !image ? target : target < w ? w : target - target % w;
        std::uint64_t rest = record.length;
        while (rest > 0) {
            // A rest of up to one and a half times m stays whole, which avoids tiny tails. With m
            // = 100, 260 bytes become 100, 100 and 60, while 150 stay one piece.
            std::uint64_t size = rest > m + m / 2 ? m : rest;
            // A tail shorter than a row joins the piece before it. With w = m = 300 and 500 bytes
            // left, the cut would leave 200, so the piece takes all 500.
            if (image && rest - size < w) {
                size = rest;
            }
            plan.pieces.push_back(PaqSegment{record.kind, record.width, size});
            plan.offsets.push_back(offset);
            offset += size;
            rest -= size;
        }
    }
    firstPiece[records.size()] = static_cast<std::uint32_t>(plan.pieces.size());

    plan.order.reserve(plan.pieces.size());
    for (std::uint32_t r : recordOrder) {
        for (std::uint32_t piece = firstPiece[r]; piece < firstPiece[r + 1]; ++piece) {
            plan.order.push_back(piece);
        }
    }

    const std::uint64_t limit = target + target / 2;
    std::uint32_t openPieces = 0;
    std::uint64_t openBytes = 0;
    for (std::uint32_t piece : plan.order) {
        const std::uint64_t length = plan.pieces[piece].length;
        // Chunks are filled greedily. With a target of 100 the limit is 150, so lengths 100, 60
        // and 40 give counts 1 and 2. A piece above the limit gets a chunk to itself, since an
        // empty chunk is not closed.
        if (openPieces > 0 && (openBytes + length > limit || openPieces >= kPaqMaxSegments)) {
            plan.chunkCounts.push_back(openPieces);
            openPieces = 0;
            openBytes = 0;
        }
        ++openPieces;
        openBytes += length;
    }
    if (openPieces > 0) {
        plan.chunkCounts.push_back(openPieces);
    }
}

std::vector<std::uint64_t> paqChunkStarts(const SegmentPlan& plan)
{
    // Counts 3 and 2 give 0, 3, 5, so chunk k covers the order positions from starts[k] up to
    // starts[k + 1].
    std::vector<std::uint64_t> starts;
    starts.reserve(plan.chunkCounts.size() + 1);
    starts.push_back(0);
    for (std::uint32_t count : plan.chunkCounts) {
        starts.push_back(starts.back() + count);
    }
    return starts;
}

} // namespace dova
