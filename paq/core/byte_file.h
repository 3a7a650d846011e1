#pragma once

#include <cstdint>
#include <vector>

namespace dova {

// Where the coder reads and writes its coded bytes.
class ByteFile {
public:
    virtual ~ByteFile() = default;
    virtual int getByte() = 0; // 0..255, or -1 at the end
    virtual void putByte(std::uint8_t byte) = 0;
    virtual void setPos(std::uint64_t position) = 0;
    virtual std::uint64_t setEnd() = 0; // position := size; returns it
    virtual std::uint64_t curPos() = 0;
};

// A ByteFile over memory: putByte overwrites at the position or appends.
class VectorFile : public ByteFile {
public:
    VectorFile() = default;
    explicit VectorFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    int getByte() override { return position_ < bytes_.size() ? bytes_[position_++] : -1; }
    void putByte(std::uint8_t byte) override
    {
        if (position_ < bytes_.size())
            bytes_[position_] = byte;
        else
            bytes_.push_back(byte);
        ++position_;
    }
    void setPos(std::uint64_t position) override { position_ = position; }
    std::uint64_t setEnd() override { return position_ = bytes_.size(); }
    std::uint64_t curPos() override { return position_; }

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

}  // namespace dova
