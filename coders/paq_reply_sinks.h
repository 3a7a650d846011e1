#pragma once

#include "coders/paq_plan.h"
#include "util/bytes.h"
#include "workers/child_process.h"

#include <cstddef>
#include <cstdint>

// Where a PAQ worker child's reply goes, piece by piece as it arrives: false
// refuses it, and the launcher then ends the child.
namespace dova {

using PaqReplySink = ChildSink;

// Encode reply: appended while it stays within a capacity.
class VecSink final : public PaqReplySink {
public:
    explicit VecSink(std::uint64_t capacity) : capacity_(capacity) {}
    bool write(const std::uint8_t* data, std::size_t length) override;
    Bytes& bytes() { return bytes_; }

private:
    Bytes bytes_;
    std::uint64_t capacity_;
};

// Decode reply: copied straight into the pieces of the output stream, in the
// chunk's coding order; more bytes than the chunk holds are refused.
class ScatterSink final : public PaqReplySink {
public:
    ScatterSink(std::uint8_t* base, const SegmentPlan& plan, std::uint64_t first, std::uint64_t end)
        : base_(base), plan_(plan), next_(first), end_(end)
    {
    }
    bool write(const std::uint8_t* data, std::size_t length) override;
    // Every byte of the chunk arrived.
    bool complete() const { return next_ == end_ && offset_ == 0; }

private:
    std::uint8_t* base_;
    const SegmentPlan& plan_;
    std::uint64_t next_;
    std::uint64_t end_;
    std::uint64_t offset_ = 0;
};

} // namespace dova
