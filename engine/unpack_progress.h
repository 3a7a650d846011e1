#pragma once

#include "util/log.h"
#include "util/progress_work.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace dova {

// One fraction for an unpack: decoders add estimated decode work (through
// addProgressWork), the rebuild adds file bytes written. The fraction only
// rises, is passed on at most every 50 ms and stays below 1: the job's end
// reports completion.
class ProgressModel : public ProgressWorkSink {
public:
    // decodeScale: decode work expected (1 when not above 0); decodeShare: the
    // part of the bar decoding fills; totalBytes: file bytes expected (1 when 0).
    ProgressModel(Log& log, double decodeScale, double decodeShare, std::uint64_t totalBytes);

    void addWork(double units) override;
    void addBytes(std::uint64_t bytes);
    double lastShown() const { return lastShown_; }

private:
    friend void updateProgress(ProgressModel& model);

    Log* log_;
    double decodeScale_;
    double decodeShare_;
    std::uint64_t totalBytes_;
    std::atomic<double> workDone_{0.0};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::mutex mutex_;
    double lastShown_ = 0.0;
    std::uint64_t lastTick_ = 0;
};

// Recomputes the fraction and reports it when due; never blocks.
void updateProgress(ProgressModel& model);

// The process-wide progress model of the running unpack, which every
// decoder's addProgressWork reaches; clearing sets it to none.
void installProgressModel(ProgressModel* model);
void clearProgressModel();

} // namespace dova
