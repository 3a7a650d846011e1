#pragma once

#include "format/stream_ids.h"

#include <cstdint>

// The PAQ coder's speed by segment kind and the decode-time estimates built
// on it. Planner, block parser, unpack budget, watchdog and progress all take
// their seconds from here, so that they agree.
namespace dova {

// Bytes per second the context-mixing coder codes.
inline constexpr double kPaqTextRate = 5120.0;    // text, plain and any other kind
inline constexpr double kPaqImage8Rate = 30720.0; // 8-bit palette and grey images
inline constexpr double kPaqImage24Rate = 11264.0; // 24- and 32-bit images

// Decode seconds are the rate sum times the time factor, shared out over the
// machine's cores at a fixed share.
inline constexpr double kPaqTimeFactor = 2.0;
inline constexpr double kPaqParallelShare = 0.25;
inline constexpr double kPaqDecodeScale = kPaqTimeFactor * kPaqParallelShare;

// PAQ decode seconds weigh this much more than their estimate wherever an
// unpack's work is planned or reported.
inline constexpr double kPaqProgressWeight = 1.3;

constexpr double paqRate(SegmentKind kind)
{
    switch (kind) {
    case SegmentKind::Palette8:
    case SegmentKind::Grey8:
        return kPaqImage8Rate;
    case SegmentKind::Rgb24:
    case SegmentKind::Rgba32:
        return kPaqImage24Rate;
    default:
        return kPaqTextRate;
    }
}

// Seconds of coding of length bytes of this kind (one term of a rate sum).
constexpr double paqRateSeconds(SegmentKind kind, std::uint64_t length)
{
    return static_cast<double>(length) / paqRate(kind);
}

// The same for the kind byte of a request record.
constexpr double paqRateSeconds(std::uint8_t kind, std::uint64_t length)
{
    return paqRateSeconds(static_cast<SegmentKind>(kind), length);
}

// Estimated decode seconds of a block: each chunk (one worker child) costs
// one second to start, plus the rate sum of its pieces.
constexpr double paqBlockSeconds(std::uint64_t chunks, double rateSum)
{
    return (static_cast<double>(chunks) + rateSum) * kPaqDecodeScale;
}

// Progress work a decoded chunk of this rate sum adds; over a block the
// chunks add up to kPaqProgressWeight times the block's seconds.
constexpr double paqChunkProgressWork(double rateSum)
{
    return paqBlockSeconds(1, rateSum) * kPaqProgressWeight;
}

} // namespace dova
