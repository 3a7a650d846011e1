/*
 * Once per byte, records the newest byte as a follower of the contexts before it, looks up what
 * followed the new contexts earlier, and hashes followers and recent bytes into the map that mix
 * runs for each bit. Entries are shift registers with the newest follower in the low byte. Short
 * contexts index t1_ to t5_ directly, longer ones go through buckets_. The order of reads and
 * writes matters, because the previous and the current context can share an entry.
 */
#include "paq/byte_history_model.h"

#include "paq/core/coder_tables.h"

#include <cstring>

namespace dova {

std::uint32_t FollowerBucket::history(const std::uint8_t* slot)
{
    std::uint32_t h;
    std::memcpy(&h, slot + 2, 4);
    return h;
}

void FollowerBucket::setHistory(std::uint8_t* slot, std::uint32_t history)
{
    std::memcpy(slot + 2, &history, 4);
}

std::uint8_t* FollowerBucket::find(std::uint16_t check)
{
    const auto checkAt = [&](int i) {
        std::uint16_t c;
        std::memcpy(&c, bytes_ + i * kSlotBytes, 2);
        return c;
    };
    if (checkAt(0) == check)
        return bytes_;
    int found = -1;
    int end = kSlots - 1; // the slots that move back: 0 .. end - 1
    for (int i = 1; i < kSlots; ++i) {
        const std::uint16_t c = checkAt(i);
        // Entries fill from the front, so an empty slot ends the search.
        if (c == 0) {
            end = i;
            break;
        }
        if (c == check) {
            found = i;
            break;
        }
    }
    std::uint8_t front[kSlotBytes] = {};
    if (found >= 0) {
        std::memcpy(front, bytes_ + found * kSlotBytes, kSlotBytes);
        end = found;
    } else {
        std::memcpy(front, &check, 2);
    }
    // Moving the slots before `end` one place back overwrites the found slot,
    // the first empty one, or the least recently used one of a full bucket.
    std::memmove(bytes_ + kSlotBytes, bytes_, static_cast<std::size_t>(end) * kSlotBytes);
    std::memcpy(bytes_, front, kSlotBytes);
    return bytes_;
}

ByteHistoryModel::ByteHistoryModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), map_(state, sizeBytes, kContexts, 64)
{
    t1_.create(256, &state.tracker);
    t2_.create(65536, &state.tracker);
    t3_.create(32768, &state.tracker);
    t4_.create(65536, &state.tracker);
    t5_.create(65536, &state.tracker);
    buckets_.create(std::uint64_t{FollowerBucket::kBytes} << kBucketBits, &state.tracker);
}

// Even a plain read claims a slot for an unseen hash, which the next byte's shiftAndRead then
// fills.
std::uint8_t* ByteHistoryModel::followerSlot(std::uint64_t hash)
{
    return FollowerBucket(buckets_.data() + std::uint64_t{followerBucket(hash)} * FollowerBucket::kBytes)
        .find(followerCheck(hash));
}

std::uint32_t ByteHistoryModel::shiftAndRead(std::uint64_t previous, std::uint64_t current)
{
    std::uint8_t* slot = followerSlot(previous);
    // Must be written before follower(current), whose lookup can move this slot if both hashes
    // share a bucket.
    FollowerBucket::setHistory(slot, FollowerBucket::history(slot) << 8 | state_.c1);
    return follower(current);
}

void ByteHistoryModel::update()
{
    const RingBuffer& hist = state_.history;
    const std::uint32_t b1 = state_.c1, b2 = hist.back(2), b3 = hist.back(3), b4 = hist.back(4), b5 = hist.back(5);
    const std::uint32_t c4 = state_.c4;

    // Read before this byte is recorded: a context may be its own previous one.
    const std::uint32_t f1 = t1_[b1];
    const std::uint32_t f2 = t2_[b2 << 8 | b1];
    // The top five bits of three bytes make a 15-bit index into the 32768 entries of t3_; h4 takes
    // four bits of four bytes.
    const std::uint32_t h5 = (b3 >> 3) << 10 | (b2 >> 3) << 5 | (b1 >> 3);
    const std::uint32_t f3 = t3_[h5];
    const std::uint32_t h4 = (b4 >> 4) << 12 | (b3 >> 4) << 8 | (b2 >> 4) << 4 | (b1 >> 4);
    const std::uint32_t f4 = t4_[h4];

    t1_[b2] = t1_[b2] << 8 | b1;
    std::uint16_t& e2 = t2_[b3 << 8 | b2];
    e2 = static_cast<std::uint16_t>(e2 << 8 | b1);
    std::uint16_t& e3 = t3_[(b4 >> 3) << 10 | (b3 >> 3) << 5 | (b2 >> 3)];
    e3 = static_cast<std::uint16_t>(e3 << 8 | b1);
    std::uint16_t& e4 = t4_[(b5 >> 4) << 12 | (b4 >> 4) << 8 | (b3 >> 4) << 4 | (b2 >> 4)];
    e4 = static_cast<std::uint16_t>(e4 << 8 | b1);

    // The shift drops the oldest of f1's four followers: f1 0x41424344 and b1 0x20 give
    // 0x42434420.
    const std::uint32_t w = f1 << 8 | b1;
    const std::uint32_t a = f2 << 16 | b2 << 8 | b1;
    const std::uint32_t c = f4 << 16 | h4;
    const std::uint32_t h = f3 << 16 | h5;

    const bool text = isTextBlock(state_.blockType);
    const std::uint64_t base = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state_.blockType)) * 1024;
    // The third entry reads t1_ after the update, so when b1 equals b2 it includes the byte just
    // recorded, which f1 lacks.
    const std::uint32_t first[] = {w,
                                   w & 0xFFFFFF00,
                                   t1_[b1],
                                   a,
                                   c,
                                   w & 0xFFFF,
                                   a & 0xFF0000,
                                   a & 0xFFFFFF,
                                   w & 0xFF00,
                                   h,
                                   h & 0xFF0000,
                                   h & 0xFFFFFF,
                                   c & 0xFF0000,
                                   c & 0xFFFFFF};
    // Text blocks use the first 8 of these and other blocks all 14; with the 13 set below that
    // makes 21 or 27 contexts.
    const int k = text ? 8 : 14;
    for (int n = 1; n <= k; ++n)
        map_.set(1, hashValues(base + static_cast<std::uint64_t>(n), first[n - 1]));

    const std::uint64_t after = base + static_cast<std::uint64_t>(k);
    const auto set = [&](int n, auto... values) {
        map_.set(1, hashValues(after + static_cast<std::uint64_t>(n), values...));
    };

    const std::uint32_t l1 = lowerCase(b1);
    const std::uint32_t old = lowerHistory_;
    lowerHistory_ = old << 8 | l1;
    // Read before the next line records l1 under the older pair, which is the same entry when
    // three equal bytes come in a row.
    const std::uint32_t e = t5_[lowerHistory_ & 0xFFFF];
    t5_[old & 0xFFFF] = t5_[old & 0xFFFF] << 8 | l1;
    set(1, l1 << 8 | (e & 0xFF));
    set(2, e & 0xFFFF);
    set(3, e & 0xFFFFFF);
    set(4, e);

    // c4 >> 8 is what c4 & 0xFFFFFF was one byte ago, and both hashes carry the same number, so
    // within one block type the newest byte lands in the slot looked up then.
    const std::uint32_t g = shiftAndRead(hashValues(after + 4, c4 >> 8), hashValues(after + 4, c4 & 0xFFFFFF));
    set(5, g & 0xFF, b1);
    set(6, g & 0xFF, c4 & 0xFFFF);
    set(7, g, b1);

    const std::uint32_t v = shiftAndRead(hashValues(after + 7, lowerHistory_ >> 8),
                                         hashValues(after + 7, lowerHistory_ & 0xFFFFFF));
    set(8, v & 0xFF, lowerHistory_ & 0xFFFFFF);
    set(9, v & 0xFFFF, lowerHistory_ & 0xFFFFFF);
    set(10, v);

    // b5 << 24 | c4 >> 8 rebuilds c4 as it was one byte ago.
    const std::uint32_t q = shiftAndRead(hashValues(after + 10, b5 << 24 | c4 >> 8), hashValues(after + 10, c4));
    set(11, q & 0xFF, c4 & 0xFFFF);
    set(12, q & 0xFFFF, b1);
    set(13, q);
}

void ByteHistoryModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0)
        update();
    map_.mix(m);
}

} // namespace dova
