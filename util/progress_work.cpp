/*
 * Passes work units to one process-wide sink held in an atomic pointer; with no sink set they are
 * dropped.
 */
#include "util/progress_work.h"

#include <atomic>

namespace dova {

namespace {
std::atomic<ProgressWorkSink*> currentSink{nullptr};
}

ProgressWorkSink* setProgressWorkSink(ProgressWorkSink* sink)
{
    return currentSink.exchange(sink);
}

void addProgressWork(double units)
{
    if (ProgressWorkSink* sink = currentSink.load()) {
        sink->addWork(units);
    }
}

} // namespace dova
