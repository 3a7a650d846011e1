/*
 * Keeps the order as a doubly linked list in two index arrays, -1 marking either end, so a move
 * rewrites a few links and shifts nothing.
 */
#include "paq/core/mtf_list.h"

namespace dova {

MtfList::MtfList(std::int32_t count, MemoryTracker* tracker)
{
    previous_.create(static_cast<std::uint64_t>(count), tracker);
    next_.create(static_cast<std::uint64_t>(count), tracker);
    for (std::int32_t i = 0; i < count; ++i) {
        previous_[static_cast<std::uint32_t>(i)] = i - 1;
        next_[static_cast<std::uint32_t>(i)] = i + 1;
    }
    if (count > 0) next_[static_cast<std::uint32_t>(count - 1)] = -1;
}

void MtfList::moveToFront(std::int32_t i)
{
    cursor_ = i;
    if (i == head_) return;
    auto at = [](TrackedArray<std::int32_t>& a, std::int32_t k) -> std::int32_t& { return a[static_cast<std::uint32_t>(k)]; };
    // Unlinks i first, then puts it before the old head: with 0, 1, 2, moving 2 gives 2, 0, 1.
    if (at(previous_, i) >= 0) at(next_, at(previous_, i)) = at(next_, i);
    if (at(next_, i) >= 0) at(previous_, at(next_, i)) = at(previous_, i);
    at(previous_, head_) = i;
    at(next_, i) = head_;
    head_ = i;
    at(previous_, i) = -1;
}

}  // namespace dova
