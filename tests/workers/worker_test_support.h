#pragma once

#include "png/png_parts.h"
#include "workers/child_process.h"
#include "workers/png_worker_protocol.h"

#include <cstdint>
#include <vector>

namespace dova {

// A request file pointing at the parts.
inline PngRequestFile requestFile(const PngParts& parts, std::uint64_t fileSize)
{
    PngRequestFile file;
    PngWorkerRecord& r = file.record;
    r.header = parts;
    r.fileSize = fileSize;
    const Bytes* sources[4] = {&parts.skeleton, &parts.filters, &parts.pixels, &parts.recipe};
    std::uint64_t* sizes[4] = {&r.skeletonSize, &r.filtersSize, &r.pixelsSize, &r.recipeSize};
    for (int k = 0; k < 4; ++k) {
        file.parts[k] = {sources[k]->data(), sources[k]->size()};
        *sizes[k] = sources[k]->size();
    }
    return file;
}

} // namespace dova
