#pragma once

#include "format/stream_ids.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dova {

// One stream offered to the Best coders.
struct StreamCandidate {
    std::uint8_t id = 0;
    std::uint64_t size = 0;
    const std::vector<StreamSegment>* segments = nullptr; // not owned; null = no list
};

// Unpack seconds a Best pack of this many input bytes may ask for: 5 to 900.
double unpackTimeBudget(std::uint64_t bytes);
// The most unpack seconds an archive of this many stream bytes may ask for
// (four budgets).
double unpackWorkLimit(std::uint64_t bytes);

// Estimated PAQ unpack seconds of a stream before coding.
double paqDecodeTime(const std::vector<StreamSegment>& segments, std::uint64_t size);
// Estimated image-coder unpack seconds of a stream before coding; 0 when the
// image coder would find no image in it.
double imgDecodeTime(const std::vector<StreamSegment>& segments, std::uint64_t size);

// True when a goes before b: image-bearing streams, then text-bearing ones,
// then the rest; larger first within a class.
bool paqStreamOrder(const StreamCandidate& a, const StreamCandidate& b);

// The candidate indices PAQ may code, in paqStreamOrder, taken greedily while
// usedSeconds plus their paqDecodeTime stays within unpackTimeBudget(totalSize);
// a candidate that does not fit is skipped and later ones are still tried.
std::vector<std::size_t> choosePaqStreams(const std::vector<StreamCandidate>& candidates, std::uint64_t totalSize,
                                          double usedSeconds);

} // namespace dova
