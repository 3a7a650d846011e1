/*
 * Hands out consecutive slices of the decoded streams, one cursor per stream, without copying.
 * Streams must be set before they are taken from, and setting one again puts its cursor back to
 * the start.
 */
#include "engine/unpack_records.h"

#include "engine/unpack_streams.h"

namespace dova {

void SliceTable::setStream(std::uint8_t id, const std::uint8_t* data, std::uint64_t size)
{
    data_[id] = data;
    size_[id] = size;
    taken_[id] = 0;
    present_[id] = true;
}

bool SliceTable::take(std::uint8_t id, std::uint64_t n, Slice& slice)
{
    if (id >= kStreamCount) {
        return false;
    }
    if (!present_[id]) {
        if (n != 0) {
            return false;
        }
        slice = Slice{};
        return true;
    }
    // Compared with what is left, because taken plus n could overflow. With 70 of 100 taken, 30
    // passes and 31 fails.
    if (n > size_[id] - taken_[id]) {
        return false;
    }
    slice.data = data_[id] + taken_[id];
    slice.size = n;
    taken_[id] += n;
    return true;
}

bool SliceTable::waitFor(const Slice& slice)
{
    // Without a board the streams count as fully decoded.
    return board_ == nullptr || board_->waitFor(slice);
}

bool SliceTable::allTaken() const
{
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        if (present_[id] && taken_[id] != size_[id]) {
            return false;
        }
    }
    return true;
}

} // namespace dova
