#pragma once

#include "coders/img_pixel_coder.h"
#include "format/stream_ids.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace dova {

inline constexpr std::uint64_t kImageModelAllowance = 50331648; // 48 MiB per slice
inline constexpr std::uint64_t kImageWorkPerImage = 4096;

// Memory a slice job is counted as: its model plus four times its image.
std::uint64_t imageSliceMemory(std::uint64_t imageBytes);
// Three quarters of the available physical memory now; 2 GiB when that
// cannot be read; never below 1 GiB.
std::uint64_t imageMemoryBudget();

// Process-wide admission of image slice jobs, encode and decode alike. A job
// whose need alone exceeds the limit still runs, but alone; the limit is read
// again whenever the gate runs empty.
class ImageMemoryGate {
public:
    void admit(std::uint64_t need);
    void release(std::uint64_t need);
    std::uint64_t bytesInUse();
    std::uint32_t jobs();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t inUse_ = 0;
    std::uint64_t limit_ = 0;
    std::uint32_t jobs_ = 0;
};

ImageMemoryGate& imageMemoryGate();
void releaseImageSlot(std::uint64_t need);

// Test seams: a fixed available-memory figure instead of the system's (0
// for the system's); a callback told every admitted need; an allocation
// failure thrown inside every slice job after its admission.
std::uint64_t setImageMemoryFigure(std::uint64_t availableBytes);
void setImageGateObserver(std::function<void(std::uint64_t)> observer);
bool setImageSliceFailure(bool fail);

// Starts min(slices, image threads) threads (at least one wanted) running
// body and joins them; returns how many started (0 when none could).
unsigned runSliceThreads(std::uint64_t slices, const std::function<void()>& body);

// One slice's work as the coder sees it.
struct SliceJobs {
    std::vector<ImageJob> jobs;
    std::uint64_t need = 0;
};

// Codes every slice into its own output on the slice threads; false when a
// slice failed or a stop was asked.
bool encodeSlices(const std::vector<SliceJobs>& slices, std::vector<Bytes>& outputs);

enum class SliceDecodeResult { Ok, Failed, OutOfMemory };
// Decodes every slice from block[offsets[i]], sizes[i] bytes; rowWork goes to
// the progress at every image row.
SliceDecodeResult decodeSlices(const std::vector<SliceJobs>& slices, const std::uint8_t* block,
                               const std::vector<std::uint64_t>& offsets, const std::vector<std::uint64_t>& sizes,
                               double rowWork);

// Unpack-time model: max(sum / 4, largest) / 819,200 x 2 seconds.
double sliceDecodeTime(const std::vector<std::uint64_t>& work);
// The time model before coding: 0 when the image coder has nothing to do.
double imgDecodeTime(const std::vector<StreamSegment>& segments, std::uint64_t size);

} // namespace dova
