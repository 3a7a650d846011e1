/*
 * Lets readers use streams while they are still being decoded. Decoders announce a growing prefix
 * with publish and the end with complete; readers block in waitForStart or waitFor until their
 * bytes are there or stop is called. One mutex guards all streams, and each change wakes every
 * waiter, which then tests its own condition again.
 */
#include "engine/unpack_streams.h"

#include <algorithm>
#include <cstdint>

namespace dova {

StreamBoard::StreamBoard(const std::vector<std::uint64_t>& sizes, const std::vector<std::uint64_t>& packed)
    : streams_(sizes.size())
{
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        streams_[k].size = sizes[k];
        // A stream without a packed size is treated as stored at its full size.
        streams_[k].packed = k < packed.size() ? packed[k] : sizes[k];
    }
}

const StreamBoard::Stream* StreamBoard::ownerOf(std::uintptr_t at) const
{
    // Callers must hold the mutex. Addresses are compared as integers because the pointers may
    // belong to different buffers.
    for (const Stream& stream : streams_) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(stream.data);
        if (stream.started && at >= start && at - start < stream.size) {
            return &stream;
        }
    }
    return nullptr;
}

void StreamBoard::publish(std::size_t k, const std::uint8_t* data, std::uint64_t prefix)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Stream& stream = streams_[k];
        // Once a stream has started, a prefix of another buffer is ignored; only complete may
        // switch buffers.
        if (stream.started && stream.data != data) {
            return;
        }
        stream.data = data;
        stream.started = true;
        // A late, shorter prefix cannot lower ready, and none can raise it above the stream's
        // size.
        stream.ready = std::max(stream.ready, std::min(prefix, stream.size));
    }
    changed_.notify_all();
}

void StreamBoard::complete(std::size_t k, const std::uint8_t* data, std::uint64_t size)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Stream& stream = streams_[k];
        stream.data = data;
        stream.started = true;
        stream.ready = std::min(size, stream.size);
    }
    changed_.notify_all();
}

void StreamBoard::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

const std::uint8_t* StreamBoard::waitForStart(std::size_t k)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, k] { return stopped_ || streams_[k].started; });
    // A stream that has started is returned even after a stop.
    return streams_[k].started ? streams_[k].data : nullptr;
}

bool StreamBoard::waitFor(const Slice& slice)
{
    if (slice.size == 0) {
        return true;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slice.data);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Looked up again after every wake, since complete may have changed the stream's buffer.
        const Stream* owner = ownerOf(at);
        if (owner == nullptr) {
            return true;
        }
        const std::uint64_t end = at - reinterpret_cast<std::uintptr_t>(owner->data) + slice.size;
        if (owner->ready >= end) {
            return true;
        }
        // Tested after ready, so bytes that are already decoded stay usable after a stop.
        if (stopped_) {
            return false;
        }
        changed_.wait(lock);
    }
}

std::uint64_t StreamBoard::arrival(const Slice& slice)
{
    if (slice.size == 0) {
        return 0;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(slice.data);
    std::lock_guard<std::mutex> lock(mutex_);
    const Stream* owner = ownerOf(at);
    if (owner == nullptr) {
        return 0;
    }
    const std::uint64_t end = at - reinterpret_cast<std::uintptr_t>(owner->data) + slice.size;
    // Scales the slice's end to packed bytes, assuming even compression: an end at 500 of 1000
    // with 200 packed gives 100. The size cannot be 0 here, as ownerOf found an address inside the
    // stream.
    return static_cast<std::uint64_t>(static_cast<double>(end) / static_cast<double>(owner->size) *
                                      static_cast<double>(owner->packed));
}

} // namespace dova
