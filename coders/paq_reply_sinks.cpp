/*
 * Takes a worker's reply in fragments of whatever size arrive and either appends them to one
 * bounded buffer or scatters them over the output pieces in coding order.
 */
#include "coders/paq_reply_sinks.h"

#include <algorithm>
#include <cstring>

namespace dova {

bool VecSink::write(const std::uint8_t* data, std::size_t length)
{
    // Compares by subtraction: the size never passes the capacity, so this cannot wrap, while size
    // plus length could.
    if (length > capacity_ - bytes_.size()) {
        return false;
    }
    bytes_.insert(bytes_.end(), data, data + length);
    return true;
}

bool ScatterSink::write(const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        if (next_ >= end_) {
            return false;
        }
        const std::uint32_t piece = plan_.order[next_];
        const std::uint64_t pieceLength = plan_.pieces[piece].length;
        const std::uint64_t take = std::min<std::uint64_t>(length, pieceLength - offset_);
        std::memcpy(base_ + plan_.offsets[piece] + offset_, data, take);
        offset_ += take;
        data += take;
        length -= take;
        // A fragment may end inside a piece; offset_ then carries the position into the next call.
        if (offset_ == pieceLength) {
            ++next_;
            offset_ = 0;
        }
    }
    return true;
}

} // namespace dova
