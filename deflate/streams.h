#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dova {

// Minimal byte-stream interfaces of the deflate library and their in-memory
// implementations.

class InputStream {
public:
    virtual ~InputStream() = default;
    virtual bool atEnd() const = 0;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t n) = 0;
};

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual std::size_t write(const std::uint8_t* buffer, std::size_t n) = 0;
};

class SeekableStream {
public:
    virtual ~SeekableStream() = default;
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t seek(std::uint64_t p) = 0;
};

class SeekableInputStream : public InputStream, public SeekableStream {};
class SeekableInputOutputStream : public SeekableInputStream, public OutputStream {};

class MemStream : public SeekableInputOutputStream {
public:
    MemStream() = default;
    static MemStream fromVector(const std::vector<std::uint8_t>& v);
    static MemStream fromRange(const std::vector<std::uint8_t>& v, std::uint64_t offset, std::uint64_t size);
    static MemStream empty() { return MemStream(); }

    bool atEnd() const override { return position_ >= data_.size(); }
    std::size_t read(std::uint8_t* buffer, std::size_t n) override;
    std::size_t write(const std::uint8_t* buffer, std::size_t n) override;
    std::uint64_t position() const override { return position_; }
    std::uint64_t seek(std::uint64_t p) override;

    std::vector<std::uint8_t>& data() { return data_; }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
    std::uint64_t position_ = 0;
};

// Keeps written bytes until the owner lets a prefix through, so that recent
// output stays readable (the block reader copies matches from it).
class OutputCacheStream : public OutputStream {
public:
    explicit OutputCacheStream(OutputStream& target) : target_(target) {}
    std::size_t write(const std::uint8_t* buffer, std::size_t n) override;
    void put(std::uint8_t b) { cache_.push_back(b); }
    // Appends length bytes copied from distance back; the source may overlap
    // the bytes being appended. distance must not reach past the cache.
    void putMatch(std::uint32_t distance, std::uint32_t length)
    {
        const std::size_t n = cache_.size();
        cache_.resize(n + length);
        std::uint8_t* to = cache_.data() + n;
        const std::uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
            return;
        }
        for (std::uint32_t k = 0; k < length; ++k)
            to[k] = from[k];
    }
    void emitPrefix(std::uint64_t upTo);

    std::uint64_t emitted() const { return emitted_; }
    std::uint64_t total() const { return emitted_ + cache_.size(); }
    // Byte at an absolute output position still held in the cache.
    std::uint8_t at(std::uint64_t absolute) const { return cache_[static_cast<std::size_t>(absolute - emitted_)]; }
    const std::vector<std::uint8_t>& cache() const { return cache_; }

private:
    OutputStream& target_;
    std::vector<std::uint8_t> cache_;
    std::uint64_t emitted_ = 0;
};

} // namespace dova
