#pragma once

#include "png/png_parts.h"
#include "workers/child_process.h"
#include "workers/png_worker_protocol.h"

#include <cstdint>
#include <vector>

namespace dova {

// Keeps a child's output up to a capacity; refuses what would pass it.
class CollectSink : public ChildSink {
public:
    explicit CollectSink(std::uint64_t capacity = ~0ull) : capacity_(capacity) {}
    bool write(const std::uint8_t* data, std::size_t length) override
    {
        if (bytes.size() + length > capacity_)
            return false;
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    Bytes bytes;

private:
    std::uint64_t capacity_;
};

// A request file pointing at the parts.
inline PngRequestFile requestFile(const PngParts& parts, std::uint64_t fileSize)
{
    PngRequestFile file;
    PngWorkerRecord& r = file.record;
    r.channels = parts.channels;
    r.bitDepth = parts.bitDepth;
    r.colorType = parts.colorType;
    r.constantMask = parts.constantMask;
    for (int k = 0; k < 4; ++k)
        r.constantValue[k] = parts.constantValue[k];
    r.unfiltered = parts.unfiltered != 0;
    r.width = parts.width;
    r.height = parts.height;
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
