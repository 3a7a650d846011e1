/*
 * Blends decode work and written bytes into one rising fraction. Any thread may add to the atomic
 * counters; each addition then tries to report, and the mutex guards only what was last shown and
 * when.
 */
#include "engine/unpack_progress.h"

#include "util/system_info.h"

#include <algorithm>

namespace dova {

namespace {

constexpr std::uint64_t kReportIntervalMs = 50;
constexpr double kNeverComplete = 0.999;

} // namespace

ProgressModel::ProgressModel(Log& log, double decodeScale, double decodeShare, std::uint64_t totalBytes)
    : log_(&log),
      decodeScale_(decodeScale > 0 ? decodeScale : 1.0),
      decodeShare_(decodeShare),
      totalBytes_(totalBytes == 0 ? 1 : totalBytes)
{
}

void ProgressModel::addWork(double units)
{
    double seen = workDone_.load();
    // A failed exchange reloads seen, so an addition made by another thread in between is not
    // lost.
    while (!workDone_.compare_exchange_weak(seen, seen + units)) {
    }
    updateProgress(*this);
}

void ProgressModel::addBytes(std::uint64_t bytes)
{
    bytesDone_ += bytes;
    updateProgress(*this);
}

void updateProgress(ProgressModel& model)
{
    std::unique_lock<std::mutex> lock(model.mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;  // the holder reports
    }
    std::uint64_t now = tickCountMs();
    if (now - model.lastTick_ < kReportIntervalMs) {
        return;
    }
    double decoded = std::min(1.0, model.workDone_.load() / model.decodeScale_);
    double written = std::min(1.0, static_cast<double>(model.bytesDone_.load()) / static_cast<double>(model.totalBytes_));
    // With a decode share of 0.6, decoding at 0.5 and writing at 0.25 give 0.3 + 0.1 = 0.4.
    double fraction = std::min(kNeverComplete, model.decodeShare_ * decoded + (1.0 - model.decodeShare_) * written);
    if (fraction > model.lastShown_) {
        model.lastShown_ = fraction;
        // The interval restarts only when something is shown, so a fraction that has not risen
        // delays nothing.
        model.lastTick_ = now;
        model.log_->progress(fraction);
    }
}

void installProgressModel(ProgressModel* model)
{
    setProgressWorkSink(model);
}

void clearProgressModel()
{
    setProgressWorkSink(nullptr);
}

} // namespace dova
