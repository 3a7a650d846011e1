#pragma once

#include "paq/core/tracked_array.h"

#include <cstdint>

namespace dova {

// Move-to-front list of the indexes 0..count-1 with a walking cursor.
class MtfList {
public:
    MtfList(std::int32_t count, MemoryTracker* tracker);
    std::int32_t first() { return cursor_ = head_; }
    std::int32_t next()
    {
        if (cursor_ >= 0) cursor_ = next_[static_cast<std::uint32_t>(cursor_)];
        return cursor_;
    }
    void moveToFront(std::int32_t i);

private:
    std::int32_t head_ = 0;
    std::int32_t cursor_ = 0;
    TrackedArray<std::int32_t> previous_;
    TrackedArray<std::int32_t> next_;
};

}  // namespace dova
