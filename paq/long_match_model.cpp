/*
 * Predicts the next bit from earlier places in the history where the same bytes came before. Each
 * call of mix first checks the followed candidates against the last coded bit; at a byte boundary
 * it also moves them on and looks for new ones in hash buckets of order 9, 7 and 5. The candidate
 * with the highest key then supplies the inputs, and its state is published in the coder state. As
 * the check uses the last bit, mix must run once per bit.
 */
#include "paq/long_match_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {

void MatchCandidate::update(const CoderState& s)
{
    const int bp = s.bitPosition;
    // (8 - bp) & 7 is the place of the bit just coded: 7 when bp is 1, and 0 when bp is 0, at the
    // end of a byte. expectedByte must therefore still be that of the byte this bit belongs to.
    if (length != 0 && ((expectedByte >> ((8 - bp) & 7)) & 1) != s.y) {
        if (recoverLength != 0) {
            // A second miss before recovery is complete leaves the candidate dead.
            recoverLength = 0;
            recoverPointer = 0;
        } else {
            recoverLength = length;
            recoverPointer = pointer;
            failed = 1;
        }
        length = 0;
    }
    if (bp != 0) return;
    // The byte after the wrong one has now been coded. If it equals the history byte there, the
    // match resumes. A length of 20 at the miss becomes 21 here and 22 below; two more right bytes
    // make it 24, and 24 - 21 = 3 ends the recovery.
    if (isWaiting()) {
        ++recoverPointer;
        if (recoverLength < 65535) ++recoverLength;
        if (s.history[recoverPointer] == s.c1) {
            length = recoverLength;
            pointer = recoverPointer;
        } else {
            recoverLength = recoverPointer = 0;
            failed = 0;
            return;
        }
    }
    if (length != 0) {
        ++pointer;
        if (length < 65535) ++length;
        if (recoverLength != 0 && length - recoverLength >= 3) {
            recoverLength = 0;
            recoverPointer = 0;
        }
    }
    // Cleared only here, so the boundary that ends the wrong byte does not yet count as waiting;
    // the test above comes one byte later.
    failed = 0;
}

LongMatchModel::LongMatchModel(CoderState& state, std::uint64_t bucketCount, std::uint64_t mapSize)
    : state_(state),
      lengthMap_(state, 1, 448, 1023, 0),
      byteMap_(state, 1, 524288, 1023, 0),
      recoverMap_(state, 1, 65536, 1023, 0),
      runMap_(state, mapSize, 2, 64),
      hashedMap_(state, 1, 20, 64),
      countMap_(state, 15, 1, 64)
{
    // Three positions per bucket. bucketCount must be a power of two of at least 2, because the
    // top bucketBits_ bits of a hash select the bucket.
    buckets_.create(bucketCount * 3, &state.tracker);
    while ((std::uint64_t{1} << bucketBits_) < bucketCount) ++bucketBits_;
    bitHistories_.create(256, &state.tracker);
    bitHistories_.fill(1);
}

void LongMatchModel::addCandidates(std::uint32_t* bucket, int minimum)
{
    const RingBuffer& h = state_.history;
    for (int slot = 0; slot < 3 && count_ < kMaxCandidates; ++slot) {
        std::uint32_t q = bucket[slot];
        // Positions are inserted at the front, so after an empty slot the rest are empty too.
        if (q == 0) return;
        bool same = true;
        // Different contexts can share a bucket, so the bytes before both places are compared.
        for (int i = 1; i <= minimum && same; ++i) same = h[q - static_cast<std::uint32_t>(i)] == h[h.pos - static_cast<std::uint32_t>(i)];
        if (!same) continue;
        bool followed = false;
        for (int i = 0; i < count_; ++i) followed = followed || candidates_[i].pointer == q;
        if (followed) continue;
        // The starting length grows with the order: 5, 3 or 1 for orders 9, 7 and 5.
        candidates_[count_++] = MatchCandidate{static_cast<std::uint32_t>(minimum - 4), q, 0, 0, 0, 0};
    }
}

void LongMatchModel::updateCandidates()
{
    int i = 0;
    // Slot 0 is visited even when there are no candidates; it is then dead, and mix reads it as
    // "no match".
    while (i < std::max(count_, 1)) {
        candidates_[i].update(state_);
        if (count_ != 0 && candidates_[i].isDead()) {
            --count_;
            if (i == count_) break;
            // Closes the gap and stays at i, since the candidate moved there has not been updated
            // yet.
            for (int j = i; j < count_; ++j) candidates_[j] = candidates_[j + 1];
            continue;
        }
        ++i;
    }
    if (state_.bitPosition != 0) return;
    static constexpr int kOrders[3] = {9, 7, 5};
    for (int order : kOrders) {
        std::uint32_t* bucket = &buckets_[(state_.orderHashes[order] >> (64 - bucketBits_)) * 3];
        // Searching comes before the insertion below, or the current position would find itself.
        // Insertion goes on even when all candidate places are taken.
        if (count_ < kMaxCandidates) addCandidates(bucket, order);
        bucket[2] = bucket[1];
        bucket[1] = bucket[0];
        bucket[0] = state_.history.pos;
    }
    for (int j = 0; j < count_; ++j) candidates_[j].expectedByte = state_.history[candidates_[j].pointer];
}

void LongMatchModel::mix(Mixer& m)
{
    CoderState& s = state_;
    updateCandidates();
    int best = 0;
    for (int i = 1; i < count_; ++i)
        if (candidates_[i].key() > candidates_[best].key()) best = i;
    const MatchCandidate& c = candidates_[best];
    const std::uint32_t L = c.length;
    const int E = c.expectedByte;
    const bool F = c.failed != 0;
    const int bp = s.bitPosition;
    const int expectedBit = L != 0 ? (E >> (7 - bp)) & 1 : 0;
    bool predictsZero = false, predictsOne = false;
    for (int i = 0; i < count_; ++i) {
        if (candidates_[i].length == 0) continue;
        if ((candidates_[i].expectedByte >> (7 - bp)) & 1)
            predictsOne = true;
        else
            predictsZero = true;
    }
    const int conflict = predictsZero && predictsOne ? 1 : 0;

    int context1 = -1, context2 = -1, context3 = -1;
    if (L != 0) {
        // Lengths 1 to 16 get their own bucket, longer ones share: 17 gives 16, and 64 or more
        // gives 27. The largest context is 27 * 16 + 15 = 447, just inside lengthMap_.
        int lengthBucket = L <= 16 ? static_cast<int>(L) - 1 : static_cast<int>(std::min<std::uint32_t>(L - 1, 63) / 4 + 12);
        context1 = lengthBucket * 16 + expectedBit * 8 + bp;
        context2 = (E * 8 + bp) * 256 + s.c1;
        int sign = expectedBit ? 1 : -1;
        m.add(static_cast<int>(std::min<std::uint32_t>(L, 32)) * 32 * sign);
        m.add(Log2Table::lookup(static_cast<std::uint16_t>(std::min<std::uint32_t>(L, 65535))) * 4 * sign);
    } else {
        m.add(0);
        m.add(0);
    }
    if (F) context3 = E * 256 + s.c0 - 1;
    StateMap* maps[3] = {&lengthMap_, &byteMap_, &recoverMap_};
    const int contexts[3] = {context1, context2, context3};
    for (int i = 0; i < 3; ++i) {
        if (contexts[i] >= 0) {
            int p = maps[i]->pAt(static_cast<std::uint32_t>(contexts[i]));
            m.add(stretch(p) >> 2);
            m.add((p - 2048) >> 3);
        } else {
            // Zeros keep the number of inputs the same for every bit.
            m.add(0);
            m.add(0);
        }
    }

    int G, H;
    if (c.isDead()) {
        G = H = 0;
    } else if (F) {
        G = H = 1;
    } else if (c.isWaiting()) {
        G = H = 2;
    } else if (c.isResumed()) {
        G = H = 3;
    } else {
        // With L = 9, an expected 1 and no conflict, the class is 2, G is 6 and H is 14. G stays
        // below 8 and H below 20, which the packing and the mixer context below rely on.
        int lengthClass = static_cast<int>(std::min<std::uint32_t>(L >> 2, 3));
        G = 4 + lengthClass;
        H = 4 + 4 * lengthClass + 2 * expectedBit + conflict;
    }

    if (bp == 0) {
        const int c2 = (s.c4 >> 8) & 0xFF;
        std::uint64_t m1 = L != 0 ? E : s.c1;
        std::uint64_t m2 = L != 0 ? E : c2;
        runMap_.set(1, hashValues(m1 * 8 + static_cast<std::uint64_t>(G)));
        runMap_.set(1, hashValues(m2, std::uint64_t{s.c1} * 8 + static_cast<std::uint64_t>(G)));
    }
    runMap_.mix(m);

    hashedMap_.set(hashValues(static_cast<std::uint64_t>(E), std::uint64_t{s.c0}, std::uint64_t{s.c4 & 0xFFFFFF}, static_cast<std::uint64_t>(H)));
    hashedMap_.mix(m);

    std::uint8_t& history = bitHistories_[cursor_];
    // The last coded bit goes to the old cursor before it moves. A leading 1 marks how many bits
    // are held: from 1, the bits 1 and 0 give 3, then 6. Once it reaches bit 6 it stays there
    // above the last six bits.
    history = static_cast<std::uint8_t>(((history << 1) | s.y | (history & 0x40)) & 0x7F);
    cursor_ = static_cast<std::uint32_t>(H * 8 + bp) & 255;
    countMap_.set(std::uint32_t{bitHistories_[cursor_]} * 256 + static_cast<std::uint32_t>(H * 8 + bp));
    countMap_.mix(m);

    m.setContext(H, 20);

    s.matchState = static_cast<std::uint8_t>(F ? 1 : L == 0 ? 0 : L > 7 ? 3 : 2);
    s.matchLengthClass = static_cast<std::uint8_t>(G);
    // 256 lies outside the byte range and means that no byte is expected.
    s.expectedByte = static_cast<std::uint16_t>(L != 0 ? E : 256);
}

}  // namespace dova
