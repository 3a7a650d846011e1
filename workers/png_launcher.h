#pragma once

#include "workers/child_process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Rebuilds PNG files in one worker child: writes the request spans, streams
// the reply into sink. The watchdog ends the child after estimatedSeconds +
// watchdogMarginSeconds.
ChildResult runPngWorker(const std::wstring& workerSwitch, const std::vector<ByteSpan>& request,
                         double estimatedSeconds, std::uint64_t memoryLimit, ChildSink& sink,
                         std::uint64_t* peak = nullptr, double watchdogMarginSeconds = 30.0);

} // namespace dova
