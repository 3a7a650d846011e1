/*
 * Turns split PNG parts and a worker switch into the request and launch values that the worker
 * tests share.
 */
#pragma once

#include "png/png_parts.h"
#include "workers/child_process.h"
#include "workers/png_worker_protocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// A child of workerSwitch with this request, a minute and 1 GiB.
inline ChildLaunch launchOf(const std::wstring& workerSwitch, const std::vector<ByteSpan>& spans)
{
    ChildLaunch launch;
    launch.workerSwitch = workerSwitch;
    launch.request = spans;
    launch.estimatedSeconds = 60;
    launch.memoryLimit = 1ull << 30;
    return launch;
}

// A request file pointing at the parts.
inline PngRequestFile requestFile(const PngParts& parts, std::uint64_t fileSize)
{
    // The result borrows the bytes of parts, so parts must outlive it and stay unresized.
    PngRequestFile file;
    PngWorkerRecord& r = file.record;
    r.header = parts;
    r.fileSize = fileSize;
    // Both arrays and file.parts share one order: skeleton, filters, pixels, recipe. Changing it
    // in one place would pair a size with the wrong bytes.
    const Bytes* sources[4] = {&parts.skeleton, &parts.filters, &parts.pixels, &parts.recipe};
    std::uint64_t* sizes[4] = {&r.skeletonSize, &r.filtersSize, &r.pixelsSize, &r.recipeSize};
    for (int k = 0; k < 4; ++k) {
        file.parts[k] = {sources[k]->data(), sources[k]->size()};
        *sizes[k] = sources[k]->size();
    }
    return file;
}

} // namespace dova
