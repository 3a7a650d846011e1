/*
 * Runs one PAQ child for one request and turns its ending into a PaqRunResult. runPaqWorker packs
 * the header, gathers spans over header, records and parts, launches the child with a watchdog
 * time and a memory limit, and hands the ending to paqRunResultOf. It counts the child as running
 * for the length of the call but takes no worker slot itself.
 */
#include "workers/paq_launcher.h"

#include "paq/paq_segment.h"
#include "util/stop.h"
#include "workers/paq_gate.h"
#include "workers/paq_worker_protocol.h"

#include <algorithm>
#include <atomic>

namespace dova {

namespace {

constexpr double kWatchdogFactor = 1.0;
constexpr double kWatchdogCeilingSeconds = 4000000.0;
std::atomic<double> watchdogFloor{60.0};

// The running-children count follows every launched child exactly once.
struct RunningChild {
    RunningChild() { noteWorkerStart(); }
    ~RunningChild() { noteWorkerExit(); }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
};

} // namespace

PaqRunResult paqRunResultOf(const ChildEnding& ending)
{
    if (!ending.started)
        return PaqRunResult::NoMemory;
    // Exit code 0 is not enough for Ok: the ending must not be marked failed either.
    if (ending.exitCode == 0 && !ending.failed)
        return PaqRunResult::Ok;
    switch (ending.exitCode) {
    case kChildExitTimedOut:
        return PaqRunResult::TimedOut;
    case kPaqExitCoderError:
    case kPaqExitOutOfMemory:
    case 0xC0000017u: // no memory
    case 0xC000012Du: // commitment limit
    // A child that could not be set up or watched, or whose program could
    // not be started, failed to launch.
    case kChildExitNotWatched:
    case 127:
        return PaqRunResult::NoMemory;
    default:
        return PaqRunResult::Failed;
    }
}

double paqWatchdogSeconds(double seconds)
{
    // With the default floor an estimate of 10 s gives 10 * 4 + 60 = 100 s. The ceiling takes over
    // once the estimate passes 999,985 s.
    return std::min(kWatchdogCeilingSeconds, (seconds * 4 + watchdogFloor.load()) * kWatchdogFactor);
}

double setPaqWatchdogFloorForTest(double seconds)
{
    return watchdogFloor.exchange(seconds);
}

PaqRunResult runPaqWorker(std::uint8_t mode, int level, std::span<const std::uint8_t> segments,
                          const std::vector<ByteSpan>& parts, double seconds, std::uint64_t memoryLimit,
                          ChildSink& sink, std::uint64_t* peak)
{
    // The early returns, here and after a failed allocation below, leave *peak untouched.
    if (isStopRequested())
        return PaqRunResult::Failed;
    PaqRequestHeader header;
    header.mode = mode;
    header.level = static_cast<std::uint8_t>(level);
    // The division counts whole records, and the span sent below is cut to the same count, so
    // header and records agree.
    header.count = static_cast<std::uint32_t>(segments.size() / kPaqSegmentRecordSize);
    for (const ByteSpan& part : parts)
        header.total += part.size;
    std::uint8_t head[kPaqRequestHeaderSize];
    writePaqRequestHeader(head, header);

    ChildLaunch launch;
    launch.workerSwitch = kPaqWorkerSwitch;
    try {
        launch.request.reserve(parts.size() + 2);
        // The spans point at head and at the caller's memory, so all of it must stay in place
        // until runChildProcess returns.
        launch.request.push_back({head, sizeof head});
        launch.request.push_back({segments.data(), header.count * kPaqSegmentRecordSize});
        launch.request.insert(launch.request.end(), parts.begin(), parts.end());
    } catch (...) {
        return PaqRunResult::NoMemory;
    }
    // The whole watchdog time goes through the estimate; the margin is part
    // of it.
    launch.estimatedSeconds = paqWatchdogSeconds(seconds);
    launch.watchdogMarginSeconds = 0;
    launch.memoryLimit = memoryLimit;
    ChildEnding ending;
    {
        // The block ends the count as soon as the call is over, also when it throws.
        RunningChild running;
        ending = runChildProcess(launch, sink);
    }
    if (peak)
        *peak = ending.peak;
    return paqRunResultOf(ending);
}

} // namespace dova
