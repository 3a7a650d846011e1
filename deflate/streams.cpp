/*
 * Backs the in-memory streams: one reads at a cursor and appends at its end, the other holds
 * written bytes back and hands the oldest to its target on request, without changing any byte's
 * absolute output position.
 */
#include "deflate/streams.h"

#include <algorithm>
#include <cstring>

namespace dova {

MemStream MemStream::fromVector(const std::vector<std::uint8_t>& v)
{
    MemStream s;
    s.data_ = v;
    return s;
}

MemStream MemStream::fromRange(const std::vector<std::uint8_t>& v, std::uint64_t offset, std::uint64_t size)
{
    MemStream s;
    if (offset < v.size()) {
        // Capping size at the vector's length keeps the sum from wrapping: with 10 bytes, offset 4
        // and a huge size, end is min(10, 14) = 10.
        std::uint64_t end = std::min<std::uint64_t>(v.size(), offset + std::min<std::uint64_t>(size, v.size()));
        if (end > offset)
            s.data_.assign(v.begin() + static_cast<std::ptrdiff_t>(offset),
                           v.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return s;
}

std::size_t MemStream::read(std::uint8_t* buffer, std::size_t n)
{
    if (position_ >= data_.size())
        return 0;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, data_.size() - position_));
    if (k)
        std::memcpy(buffer, data_.data() + position_, k);
    position_ += k;
    return k;
}

// Appends whatever position_ is, so a write leaves the read cursor alone.
std::size_t MemStream::write(const std::uint8_t* buffer, std::size_t n)
{
    data_.insert(data_.end(), buffer, buffer + n);
    return n;
}

std::uint64_t MemStream::seek(std::uint64_t p)
{
    std::uint64_t old = position_;
    position_ = std::min<std::uint64_t>(p, data_.size());
    return old;
}

std::size_t OutputCacheStream::write(const std::uint8_t* buffer, std::size_t n)
{
    cache_.insert(cache_.end(), buffer, buffer + n);
    return n;
}

void OutputCacheStream::emitPrefix(std::uint64_t upTo)
{
    if (upTo <= emitted_)
        return;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(upTo - emitted_, cache_.size()));
    if (k == 0)
        return;
    // Erase just what the target took, so a short write loses nothing and total() stays the same.
    std::size_t written = target_.write(cache_.data(), k);
    emitted_ += written;
    cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(written));
}

} // namespace dova
