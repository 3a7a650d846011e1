#pragma once

#include "paq/core/fatal_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dova {

// Bytes held by the tables of one coder. It belongs to the coder, not to the
// process, so two coders in one process count apart. failAfter is a test hook:
// when it reaches 0 the next allocation fails as if memory were exhausted.
struct MemoryTracker {
    std::uint64_t inUse = 0;
    std::uint64_t peak = 0;
    std::int64_t failAfter = -1;

    void add(std::uint64_t bytes)
    {
        inUse += bytes;
        if (inUse > peak) peak = inUse;
    }
    void subtract(std::uint64_t bytes) { inUse -= bytes; }
    bool allocationAllowed()
    {
        if (failAfter < 0) return true;
        if (failAfter == 0) return false;
        --failAfter;
        return true;
    }
};

// A zero-filled table of the coder, aligned for the vector kernels and
// counted by its coder's MemoryTracker. A failed allocation ends the coder.
template <typename T, std::size_t Alignment = 16>
class TrackedArray {
public:
    TrackedArray() = default;
    TrackedArray(const TrackedArray&) = delete;
    TrackedArray& operator=(const TrackedArray&) = delete;
    TrackedArray(TrackedArray&& other) noexcept { swap(other); }
    TrackedArray& operator=(TrackedArray&& other) noexcept
    {
        if (this != &other) {
            destroy();
            swap(other);
        }
        return *this;
    }
    ~TrackedArray() { destroy(); }

    void create(std::uint64_t count, MemoryTracker* tracker)
    {
        destroy();
        tracker_ = tracker;
        if (count == 0) return;
        if (count > (std::uint64_t{1} << 40) / sizeof(T)) fatalError("Out of memory.");
        std::uint64_t bytes = count * sizeof(T) + Alignment - 1;
        void* raw = tracker_ && !tracker_->allocationAllowed() ? nullptr : std::calloc(static_cast<std::size_t>(bytes), 1);
        if (!raw) fatalError("Out of memory.");
        raw_ = raw;
        auto address = reinterpret_cast<std::uintptr_t>(raw);
        data_ = reinterpret_cast<T*>((address + Alignment - 1) & ~std::uintptr_t{Alignment - 1});
        count_ = capacity_ = count;
        if (tracker_) tracker_->add(bytes);
    }

    void destroy()
    {
        if (raw_) {
            if (tracker_) tracker_->subtract(capacity_ * sizeof(T) + Alignment - 1);
            std::free(raw_);
        }
        raw_ = nullptr;
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

    // Byte arrays: every byte := value.
    void fill(std::uint8_t value)
    {
        if (data_) std::memset(data_, value, static_cast<std::size_t>(count_ * sizeof(T)));
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::uint64_t size() const { return count_; }
    std::uint64_t capacity() const { return capacity_; }
    T& operator[](std::uint64_t i) { return data_[i]; }
    const T& operator[](std::uint64_t i) const { return data_[i]; }

    // Keeps the allocation and only changes the count (count <= capacity).
    void setCount(std::uint64_t count) { count_ = count; }

private:
    void swap(TrackedArray& other) noexcept
    {
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
        std::swap(raw_, other.raw_);
        std::swap(data_, other.data_);
        std::swap(tracker_, other.tracker_);
    }

    std::uint64_t count_ = 0;
    std::uint64_t capacity_ = 0;
    void* raw_ = nullptr;
    T* data_ = nullptr;
    MemoryTracker* tracker_ = nullptr;
};

// The coder's random source; every owner starts it at seed 0.
struct RandomGenerator {
    std::uint64_t seed = 0;
    std::uint32_t next(int bits)
    {
        seed = (seed + 1) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::uint32_t>(seed >> (64 - bits));
    }
};

}  // namespace dova
