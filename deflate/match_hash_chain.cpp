/*
 * Keeps hash chains of earlier positions that share a prefix, so that a search can walk from the
 * newest candidate to older ones. Inserts roll hash_ forward, link the new slot to the old head
 * and then become the head. Slots are 16 bits wide, so before they run out slide() drops the
 * oldest ones and renumbers the rest, raising base_ to match. The rolling hash, the tables and
 * pos_ must move together, which is why positions are passed strictly in order.
 */
#include "deflate/match_hash_chain.h"

#include <algorithm>
#include <cstring>

#include "deflate/bit_utils.h"

namespace dova {

namespace {

// Slots a buffer of this size can reach: small buffers never slide, so their
// tables only need a slot per position.
std::size_t slotCapacity(std::uint32_t size)
{
    // Slots start at 8, so a buffer of 0xEFFF bytes stays near slot 61447, below the slide limit.
    // Larger buffers need all 65536 entries because slideLinks reads up to slot 0xFFFF.
    return size >= 0xF000 ? 65536 : size + 16;
}

} // namespace

MatchHashChain::MatchHashChain(const std::uint8_t* data, std::uint32_t size, int memLevel, bool trackSeq,
                               bool longChains)
    : data_(data), size_(size), trackSeq_(trackSeq), hashBits_(memLevel + 7), hashMask_((1u << (memLevel + 7)) - 1),
      hashShift_((memLevel + 7 + 2) / 3), head_(std::size_t{1} << (memLevel + 7), 0),
      headSeq_(trackSeq ? std::size_t{1} << (memLevel + 7) : 0, 0), prev_(slotCapacity(size), 0),
      seq_(trackSeq ? slotCapacity(size) : 0, 0), longChains_(longChains && trackSeq)
{
    // Inserting position q adds only byte q + 2, so the first two bytes must already be in the
    // hash.
    if (size_ >= 2)
        hash_ = static_cast<std::uint16_t>((data_[0] << hashShift_) ^ data_[1]);
    if (longChains_) {
        // About one head per position of a window, fewer for small buffers.
        longBits_ = std::clamp(bitLength(size), 10, 15);
        head4_.assign(std::size_t{1} << longBits_, 0);
        head8_.assign(std::size_t{1} << longBits_, 0);
        prev4_.assign(slotCapacity(size), 0);
        prev8_.assign(slotCapacity(size), 0);
    }
}

void MatchHashChain::insertLongRange(std::uint32_t from, std::uint32_t to, std::uint32_t slot)
{
    std::uint16_t* head4 = head4_.data();
    std::uint16_t* prev4 = prev4_.data();
    std::uint16_t* head8 = head8_.data();
    std::uint16_t* prev8 = prev8_.data();
    // The last position with 4 bytes left is size_ - 4, and with 8 bytes left size_ - 8; the stops
    // lie one past these. The first loop fills both chains, the second goes on with the 4-byte
    // chain alone.
    const std::uint32_t stop4 = size_ >= 4 ? std::min(to, size_ - 3) : from;
    const std::uint32_t stop8 = size_ >= 8 ? std::min(to, size_ - 7) : from;
    std::uint32_t q = from, s = slot;
    for (; q < stop8; ++q, ++s) {
        const std::uint32_t k4 = hash4(data_ + q);
        const std::uint32_t k8 = hash8(data_ + q);
        prev4[s] = head4[k4];
        head4[k4] = static_cast<std::uint16_t>(s);
        prev8[s] = head8[k8];
        head8[k8] = static_cast<std::uint16_t>(s);
    }
    for (; q < stop4; ++q, ++s) {
        const std::uint32_t k4 = hash4(data_ + q);
        prev4[s] = head4[k4];
        head4[k4] = static_cast<std::uint16_t>(s);
    }
}

void MatchHashChain::insertRange(std::uint32_t n)
{
    while (n > 0) {
        // The slide check runs once per piece. A piece starts at slot 65031 at the latest, so its
        // 384 positions end at slot 65414 and still fit 16 bits.
        std::uint32_t piece = std::min<std::uint32_t>(n, 384);
        if (static_cast<std::int64_t>(pos_) - base_ > kSlideLimit)
            slide();
        std::uint32_t end = pos_ + piece;
        // Only positions with three bytes left are hashed; pos_ still moves over the others.
        std::uint32_t stop = size_ >= 2 ? std::min(end, size_ - 2) : 0;
        if (pos_ < stop) {
            // insertOne, unrolled over the piece with the state in locals.
            std::uint16_t hash = hash_;
            std::uint32_t slot = static_cast<std::uint32_t>(static_cast<std::int64_t>(pos_) - base_);
            const std::uint8_t* next = data_ + pos_ + 2;
            std::uint16_t* head = head_.data();
            std::uint32_t* headSeq = headSeq_.data();
            std::uint16_t* prev = prev_.data();
            std::uint32_t* seqs = seq_.data();
            if (trackSeq_) {
                for (std::uint32_t q = pos_; q < stop; ++q, ++slot) {
                    hash = static_cast<std::uint16_t>((hash << hashShift_) ^ *next++);
                    const std::uint32_t k = hash & hashMask_;
                    const std::uint32_t seq = headSeq[k] + 1;
                    seqs[slot] = seq;
                    prev[slot] = head[k];
                    head[k] = static_cast<std::uint16_t>(slot);
                    headSeq[k] = seq;
                }
            } else {
                for (std::uint32_t q = pos_; q < stop; ++q, ++slot) {
                    hash = static_cast<std::uint16_t>((hash << hashShift_) ^ *next++);
                    const std::uint32_t k = hash & hashMask_;
                    prev[slot] = head[k];
                    head[k] = static_cast<std::uint16_t>(slot);
                }
            }
            hash_ = hash;
            if (longChains_)
                insertLongRange(pos_, stop, static_cast<std::uint32_t>(static_cast<std::int64_t>(pos_) - base_));
        }
        pos_ = end;
        n -= piece;
    }
}

// Steps over n positions but links only the first into the chain, which saves work on long
// matches. Skipped positions can never be found as match sources.
void MatchHashChain::insertFirst(std::uint32_t n)
{
    if (static_cast<std::int64_t>(pos_) - base_ > kSlideLimit)
        slide();
    if (size_ > pos_ && size_ - pos_ > 2) {
        insertOne(pos_);
        if (trackSeq_)
            for (std::uint32_t q = pos_ + 1; q < pos_ + n; ++q)
                seq_[static_cast<std::size_t>(static_cast<std::int64_t>(q) - base_)] = kSkipped;
        // Reloads the hash with the two bytes at the new position. Older bytes leave the masked
        // bits by the third shift, made by the next insert, because three shifts cover at least
        // hashBits_.
        std::uint32_t left = size_ - pos_;
        if (n < left)
            hash_ = static_cast<std::uint16_t>((hash_ << hashShift_) ^ data_[pos_ + n]);
        if (n + 1 < left)
            hash_ = static_cast<std::uint16_t>((hash_ << hashShift_) ^ data_[pos_ + n + 1]);
    }
    pos_ += n;
}

void MatchHashChain::slideHeads(std::vector<std::uint16_t>& heads)
{
    for (std::uint16_t& h : heads)
        h = h < kSlide ? 0 : static_cast<std::uint16_t>(h - kSlide);
}

void MatchHashChain::slideLinks(std::uint16_t* links)
{
    // Slots below 0x7E08 are dropped. The remaining links are renumbered in place first, then
    // moved down so that slot 0x7E08 becomes slot 8.
    for (std::size_t s = 0x7E08; s <= 0xFFFF; ++s)
        links[s] = links[s] < kSlide ? 0 : static_cast<std::uint16_t>(links[s] - kSlide);
    std::memmove(links + 8, links + 0x7E08, (0x10000 - 0x7E08) * sizeof(std::uint16_t));
}

void MatchHashChain::slide()
{
    // Plain loops over whole arrays, so that the compiler can vectorise them.
    const std::size_t heads = head_.size();
    std::uint16_t* head = head_.data();
    std::uint32_t* headSeq = headSeq_.data();
    if (trackSeq_) {
        for (std::size_t k = 0; k < heads; ++k) {
            const bool gone = head[k] < kSlide;
            head[k] = gone ? 0 : static_cast<std::uint16_t>(head[k] - kSlide);
            headSeq[k] = gone ? 0 : headSeq[k]; // as slot 0, whose seq is 0
        }
    } else {
        for (std::size_t k = 0; k < heads; ++k)
            head[k] = head[k] < kSlide ? 0 : static_cast<std::uint16_t>(head[k] - kSlide);
    }
    slideLinks(prev_.data());
    if (longChains_) {
        slideHeads(head4_);
        slideHeads(head8_);
        slideLinks(prev4_.data());
        slideLinks(prev8_.data());
    }
    // Seqs count insertions rather than slots, so they move without being renumbered.
    if (trackSeq_)
        std::memmove(seq_.data() + 8, seq_.data() + 0x7E08, (0x10000 - 0x7E08) * sizeof(std::uint32_t));
    // A slide happens at slot 65032 or later, which becomes 32776 or more. A source 32768 bytes
    // back is then at slot 8 or above, so a full deflate window survives.
    base_ += kSlide;
}

} // namespace dova
