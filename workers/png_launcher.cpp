/*
 * Fills a ChildLaunch from the arguments of one PNG job and passes it to runWorkerChild, whose
 * result it returns unchanged; estimate and margin stay separate fields.
 */
#include "workers/png_launcher.h"

namespace dova {

ChildResult runPngWorker(const std::wstring& workerSwitch, const std::vector<ByteSpan>& request,
                         double estimatedSeconds, std::uint64_t memoryLimit, ChildSink& sink, std::uint64_t* peak,
                         double watchdogMarginSeconds)
{
    ChildLaunch launch;
    launch.workerSwitch = workerSwitch;
    launch.request = request;
    launch.estimatedSeconds = estimatedSeconds;
    launch.memoryLimit = memoryLimit;
    launch.watchdogMarginSeconds = watchdogMarginSeconds;
    return runWorkerChild(launch, sink, peak);
}

} // namespace dova
