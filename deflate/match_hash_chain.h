#pragma once

#include <cstdint>
#include <vector>

namespace dova {

// zlib-style hash chains over 3-byte prefixes. Positions are stored as
// 16-bit slots (position - base); slot 0 means none, and the table slides
// by 0x7E00 before a slot would pass 65535.
class MatchHashChain {
public:
    static constexpr std::uint32_t kSlideLimit = 65031;
    static constexpr std::uint32_t kSlide = 0x7E00;
    static constexpr std::uint32_t kSkipped = static_cast<std::uint32_t>(-0x8000);

    // Without trackSeq the seq table is left alone (fast levels never read it).
    MatchHashChain(const std::uint8_t* data, std::uint32_t size, int memLevel, bool trackSeq = true);

    void insert(std::uint32_t n)
    {
        // One position needing no slide: the common case, kept inline.
        if (n == 1 && static_cast<std::int64_t>(pos_) - base_ <= kSlideLimit && pos_ + 2 < size_) {
            insertOne(pos_);
            ++pos_;
            return;
        }
        insertRange(n);
    }
    void insertRange(std::uint32_t n);
    void insertFirst(std::uint32_t n);
    void slide();

    // Masked hash of the 3 bytes at pos + offset (offset 0 or 1), from the
    // rolling hash before pos is inserted.
    std::uint32_t hashAt(int offset) const
    {
        std::uint16_t h = hash_;
        for (int i = 0; i <= offset; ++i)
            h = static_cast<std::uint16_t>((h << hashShift_) ^ data_[pos_ + 2 + static_cast<std::uint32_t>(i)]);
        return h & hashMask_;
    }
    std::uint16_t head(std::uint32_t maskedHash) const { return head_[maskedHash]; }
    std::uint16_t prev(std::uint32_t slot) const { return prev_[slot]; }
    const std::uint16_t* prevTable() const { return prev_.data(); }
    std::uint32_t seq(std::uint32_t slot) const { return seq_[slot]; }

    std::uint32_t pos() const { return pos_; }
    std::int64_t base() const { return base_; }
    std::int64_t slotOf(std::uint32_t position) const { return static_cast<std::int64_t>(position) - base_; }
    const std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }

private:
    void insertOne(std::uint32_t q)
    {
        hash_ = static_cast<std::uint16_t>((hash_ << hashShift_) ^ data_[q + 2]);
        const std::uint32_t slot = static_cast<std::uint32_t>(static_cast<std::int64_t>(q) - base_);
        const std::uint32_t k = hash_ & hashMask_;
        prev_[slot] = head_[k];
        head_[k] = static_cast<std::uint16_t>(slot);
        if (trackSeq_) {
            const std::uint32_t seq = headSeq_[k] + 1;
            seq_[slot] = seq;
            headSeq_[k] = seq;
        }
    }

    const std::uint8_t* data_;
    std::uint32_t size_;
    std::uint32_t pos_ = 0;
    std::int64_t base_ = -8;
    bool trackSeq_;
    int hashBits_;
    std::uint32_t hashMask_;
    int hashShift_;
    std::uint16_t hash_ = 0;
    // The newest slot of each hash, and its seq: an insert reads the seq
    // here instead of looking it up through the head (a dependent load).
    std::vector<std::uint16_t> head_;
    std::vector<std::uint32_t> headSeq_;
    std::vector<std::uint16_t> prev_;
    std::vector<std::uint32_t> seq_;
};

} // namespace dova
