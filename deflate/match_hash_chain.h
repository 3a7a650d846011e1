#pragma once

#include <cstdint>
#include <cstring>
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
    // With longChains (which needs trackSeq and every position inserted) the
    // chain also links each position to the previous one that shares its
    // first 4 bytes and its first 8 bytes (up to hash collisions): a search
    // that needs a longer match than 3 bytes can pass the candidates that
    // could not give one, and count its steps on the hash chain by seq.
    MatchHashChain(const std::uint8_t* data, std::uint32_t size, int memLevel, bool trackSeq = true,
                   bool longChains = false);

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
    const std::uint32_t* seqTable() const { return seq_.data(); }
    bool hasLongChains() const { return longChains_; }
    // Per slot: the previous slot whose position has the same hash of its
    // first 4 (prev4) or 8 (prev8) bytes; read only from slots whose
    // position has that many bytes before the end.
    const std::uint16_t* prev4Table() const { return prev4_.data(); }
    const std::uint16_t* prev8Table() const { return prev8_.data(); }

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
        if (longChains_)
            insertLong(q, slot);
    }
    std::uint32_t hash4(const std::uint8_t* at) const
    {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return (v * 0x9E3779B1u) >> (32 - longBits_);
    }
    std::uint32_t hash8(const std::uint8_t* at) const
    {
        std::uint64_t v;
        std::memcpy(&v, at, 8);
        return static_cast<std::uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - longBits_));
    }
    void insertLongRange(std::uint32_t from, std::uint32_t to, std::uint32_t slot);
    static void slideHeads(std::vector<std::uint16_t>& heads);
    static void slideLinks(std::uint16_t* links);
    void insertLong(std::uint32_t q, std::uint32_t slot)
    {
        if (q + 4 > size_)
            return;
        const std::uint32_t k4 = hash4(data_ + q);
        prev4_[slot] = head4_[k4];
        head4_[k4] = static_cast<std::uint16_t>(slot);
        if (q + 8 > size_)
            return;
        const std::uint32_t k8 = hash8(data_ + q);
        prev8_[slot] = head8_[k8];
        head8_[k8] = static_cast<std::uint16_t>(slot);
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
    bool longChains_;
    int longBits_ = 0;
    std::vector<std::uint16_t> head4_;
    std::vector<std::uint16_t> prev4_;
    std::vector<std::uint16_t> head8_;
    std::vector<std::uint16_t> prev8_;
};

} // namespace dova
