#include "engine/unpack_streams.h"

#include <algorithm>
#include <cstdint>

namespace dova {

StreamBoard::StreamBoard(const std::vector<std::uint64_t>& sizes) : streams_(sizes.size())
{
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        streams_[k].size = sizes[k];
    }
}

void StreamBoard::publish(std::size_t k, const std::uint8_t* data, std::uint64_t prefix)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Stream& stream = streams_[k];
        if (stream.started && stream.data != data) {
            return;
        }
        stream.data = data;
        stream.started = true;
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
        const Stream* owner = nullptr;
        for (const Stream& stream : streams_) {
            const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(stream.data);
            if (stream.started && at >= start && at - start < stream.size) {
                owner = &stream;
                break;
            }
        }
        if (owner == nullptr) {
            return true;
        }
        const std::uint64_t end = at - reinterpret_cast<std::uintptr_t>(owner->data) + slice.size;
        if (owner->ready >= end) {
            return true;
        }
        if (stopped_) {
            return false;
        }
        changed_.wait(lock);
    }
}

} // namespace dova
