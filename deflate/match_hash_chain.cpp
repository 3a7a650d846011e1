#include "deflate/match_hash_chain.h"

#include <algorithm>
#include <cstring>

namespace {

// Slots a buffer of this size can reach: small buffers never slide, so their
// tables only need a slot per position.
std::size_t slotCapacity(std::uint32_t size) { return size >= 0xF000 ? 65536 : size + 16; }

}  // namespace

MatchHashChain::MatchHashChain(const std::uint8_t* data, std::uint32_t size, int memLevel)
    : data_(data),
      size_(size),
      hashBits_(memLevel + 7),
      hashMask_((1u << (memLevel + 7)) - 1),
      hashShift_((memLevel + 7 + 2) / 3),
      head_(std::size_t{1} << (memLevel + 7), Head{0, 0}),
      prev_(slotCapacity(size), 0),
      seq_(slotCapacity(size), 0) {
    if (size_ >= 2) hash_ = static_cast<std::uint16_t>((data_[0] << hashShift_) ^ data_[1]);
}

inline void MatchHashChain::insertOne(std::uint32_t q) {
    hash_ = static_cast<std::uint16_t>((hash_ << hashShift_) ^ data_[q + 2]);
    std::uint32_t slot = static_cast<std::uint32_t>(static_cast<std::int64_t>(q) - base_);
    Head& h = head_[hash_ & hashMask_];
    const std::uint32_t seq = h.seq + 1;
    seq_[slot] = seq;
    prev_[slot] = h.slot;
    h.slot = static_cast<std::uint16_t>(slot);
    h.seq = seq;
}

void MatchHashChain::insert(std::uint32_t n) {
    while (n > 0) {
        std::uint32_t piece = std::min<std::uint32_t>(n, 384);
        if (static_cast<std::int64_t>(pos_) - base_ > kSlideLimit) slide();
        std::uint32_t end = pos_ + piece;
        std::uint32_t stop = size_ >= 2 ? std::min(end, size_ - 2) : 0;
        for (std::uint32_t q = pos_; q < stop; ++q) insertOne(q);
        pos_ = end;
        n -= piece;
    }
}

void MatchHashChain::insertFirst(std::uint32_t n) {
    if (static_cast<std::int64_t>(pos_) - base_ > kSlideLimit) slide();
    if (size_ > pos_ && size_ - pos_ > 2) {
        insertOne(pos_);
        for (std::uint32_t q = pos_ + 1; q < pos_ + n; ++q) seq_[static_cast<std::size_t>(static_cast<std::int64_t>(q) - base_)] = kSkipped;
        std::uint32_t left = size_ - pos_;
        if (n < left) hash_ = static_cast<std::uint16_t>((hash_ << hashShift_) ^ data_[pos_ + n]);
        if (n + 1 < left) hash_ = static_cast<std::uint16_t>((hash_ << hashShift_) ^ data_[pos_ + n + 1]);
    }
    pos_ += n;
}

void MatchHashChain::slide() {
    for (Head& h : head_) {
        if (h.slot < kSlide)
            h = Head{0, 0};  // as slot 0, whose seq is 0
        else
            h.slot = static_cast<std::uint16_t>(h.slot - kSlide);
    }
    for (std::uint32_t s = 0x7E08; s <= 0xFFFF; ++s) {
        std::uint16_t p = prev_[s];
        prev_[s - kSlide] = p < kSlide ? 0 : static_cast<std::uint16_t>(p - kSlide);
        seq_[s - kSlide] = seq_[s];
    }
    base_ += kSlide;
}
