/*
 * Turns hashed contexts into mixer inputs by keeping bit histories in a table of small slots. A
 * context is set once per byte and uses one slot for bits 0-1, another for bits 2-4 and a third
 * for bits 5-7; the first has four bytes to spare, which hold recent bytes and a repeat count. For
 * a bit, mix reads the predictions and subscribes the map; update then trains what was read and
 * moves to the next state. By then bitPosition, c0 and c1 already include the coded bit. At a
 * byte's end the contexts are dropped and must be set again.
 */
#include "paq/core/context_maps.h"

#include "paq/core/bucket_slots.h"

#include <cstring>

namespace dova {

void SlotTable::create(std::uint64_t sizeBytes, MemoryTracker* tracker)
{
    // 4 MiB gives 65536 buckets, bits_ 16 and mask_ 0xFFFF. The power of two lets bucketOf take
    // the hash's top bits and lets sums of bucket and partial byte wrap with the mask.
    std::uint64_t buckets = sizeBytes / 64;
    if (buckets == 0 || (buckets & (buckets - 1)) != 0) fatalError("Context map size is not a power of two.");
    bits_ = 0;
    while ((std::uint64_t{1} << bits_) < buckets) ++bits_;
    mask_ = static_cast<std::uint32_t>(buckets - 1);
    buckets_.create(buckets * 64, tracker);
}

std::uint8_t* SlotTable::findSlot(std::uint32_t bucket, std::uint16_t check, RandomGenerator& random)
{
    // Slots are ranked by the priority of their first bit history.
    std::uint8_t* slot = findBucketSlot<kSlotBytes>(buckets_.data() + std::uint64_t{bucket} * 64, check, random,
                                                    [](const std::uint8_t* s) { return StateTable::priority(s[2]); });
    // Steps over the 2-byte check, so callers index the histories from 0.
    return slot + 2;
}

RunHistoryContextMap::RunHistoryContextMap(CoderState& state, std::uint64_t sizeBytes, std::uint32_t contexts, int scale)
    : state_(state),
      contexts_(contexts),
      runMap_(state, contexts, 4096, 127, 2),
      historyMap_(state, contexts, 256, 511, 1),
      byteMapA_(state, contexts, 256, 511, 0),
      byteMapB_(state, contexts, 4096, 511, 0),
      scale_(scale)
{
    table_.create(sizeBytes, &state.tracker);
    items_.create(contexts, &state.tracker);
    // Room for one run query, one history query and a pair of byte queries per context; staged_
    // likewise holds the largest input count, 1 + 4 + 2.
    queries_.create(std::uint64_t{contexts} * 4, &state.tracker);
    staged_.create(std::uint64_t{contexts} * 7, &state.tracker);
}

// Trains a slot as if the low three bits of v had just been coded. The slot is a small tree: byte
// 0 for the first bit, 1-2 for the second, 3-6 for the third, the same layout slotStateIndex
// reads.
void RunHistoryContextMap::primeSlot(std::uint8_t* slot, int v)
{
    int b1 = (v >> 2) & 1, b2 = (v >> 1) & 1, b3 = v & 1;
    StateTable::update(slot[0], b1, random_);
    StateTable::update(slot[1 + b1], b2, random_);
    StateTable::update(slot[3 + 2 * b1 + b2], b3, random_);
}

// Replays a whole byte into the second and third slots of a context. The bucket offsets equal c0
// after two and five bits, so update finds the same slots later: v = 65 gives c = 321, offsets 5
// and 40.
void RunHistoryContextMap::primeByte(std::uint32_t bucket, std::uint16_t check, int v)
{
    int c = v + 256;
    std::uint32_t mask = table_.mask();
    primeSlot(table_.findSlot((bucket + static_cast<std::uint32_t>(c >> 6)) & mask, check, random_), c >> 3);
    primeSlot(table_.findSlot((bucket + static_cast<std::uint32_t>(c >> 3)) & mask, check, random_), c);
}

void RunHistoryContextMap::set(std::uint8_t flags, std::uint64_t hash)
{
    if (count_ >= contexts_) fatalError("More contexts than the map holds.");
    // The slot is looked up at the next mix, when the buckets of all contexts
    // set meanwhile are on their way into the cache.
    Item& item = items_[count_];
    item.bucket = table_.bucketOf(hash);
    item.check = SlotTable::checkOf(hash, table_.bits());
    table_.prefetch(item.bucket);
    item.flags = flags | kPending;
    ++count_;
    pending_ = true;
    // A plan made before this call lacks the new context, so mix has to build another.
    plannedB_ = -1;
}

void RunHistoryContextMap::findPending()
{
    for (std::uint32_t k = 0; k < count_; ++k) {
        Item& item = items_[k];
        if (!(item.flags & kPending)) continue;
        item.flags &= static_cast<std::uint8_t>(~kPending);
        std::uint8_t* p = table_.findSlot(item.bucket, item.check, random_);
        item.first = item.current = p;
        // p[0] tells how often the context was seen: up to 2 once, up to 6 twice, up to 14 three
        // times. Rare contexts get a private slot instead of claiming two more in the table, since
        // their few bytes can be replayed from p[4] to p[6].
        int d = p[0];
        if (d <= 6) {
            item.flags |= 0x40;
        } else if (d <= 14) {
            // At the third sighting the table slots take over, so the three known bytes are
            // replayed oldest first. A count of 2 means the newest byte came twice: after A, B, B
            // the slot holds p[5] = A and p[4] = B.
            if (p[3] == 2) {
                primeByte(item.bucket, item.check, p[5]);
                primeByte(item.bucket, item.check, p[4]);
                primeByte(item.bucket, item.check, p[4]);
            } else {
                // With a count of 1 or 3 the three stored bytes are exactly the last three seen,
                // since the first byte fills all of them.
                primeByte(item.bucket, item.check, p[6]);
                primeByte(item.bucket, item.check, p[5]);
                primeByte(item.bucket, item.check, p[4]);
            }
        }
    }
    pending_ = false;
}

void RunHistoryContextMap::skip(std::uint8_t flags)
{
    if (count_ >= contexts_) fatalError("More contexts than the map holds.");
    // A skipped context still takes its index and its input positions, so later contexts keep
    // their map slots and mixer weights.
    items_[count_].flags = flags | 0x80;
    ++count_;
    plannedB_ = -1;
}

void RunHistoryContextMap::plan(int b, int c0)
{
    // A context's inputs are its run (flag 1), four from its history and two
    // from its bytes (flag 2), zero when it is skipped or has nothing known.
    // Each map's slot k belongs to context k.
    const int s = 7 - b;
    Query* runs = queries_.data();
    Query* histories = runs + contexts_;
    Query* bytes = histories + contexts_;
    std::uint32_t nRun = 0, nHistory = 0, nByte = 0;
    std::uint32_t out = 0;
    for (std::uint32_t k = 0; k < count_; ++k) {
        const Item& item = items_[k];
        const int flags = item.flags;
        if (flags & 0x80) {
            out += 4 + (flags & 1) + (flags & 2);
            continue;
        }
        const std::uint8_t* p = item.first;
        const int st = item.current[slotStateIndex(b, c0)];
        const int z = StateTable::nZeros(st), o = StateTable::nOnes(st);
        const bool mixed = z > 0 && o > 0;
        const int h = p[0];
        int known;
        // Number of earlier bytes known, capped at 3. After bit 0, p[0] has also counted the
        // current byte, so the thresholds move up one level: a state of 5 means two earlier bytes
        // at b = 0 but one at b = 3.
        if (b == 0)
            known = h == 0 ? 0 : h <= 2 ? 1 : h <= 6 ? 2 : 3;
        else
            known = h <= 2 ? 0 : h <= 6 ? 1 : h <= 14 ? 2 : 3;
        const bool has1 = known >= 1, has2 = known >= 2, has3 = known >= 3;
        if (flags & 1) {
            int runIndex = 0, runShift = 0;
            // The stored byte predicts only while its leading bits equal those coded so far; the
            // added 256 matches the leading 1 of c0.
            if (has1 && ((p[4] + 256) >> (8 - b)) == c0) {
                static constexpr int kRunClass[8] = {0, 1, 2, 2, 2, 3, 3, 3};
                int differs = p[5] != p[4];
                // The index joins repeat count, bit class, disagreement and expected bit. The
                // largest is ((3 | 255 << 2) << 2) | 3 = 4095, the last entry of the map. A count
                // of at least 1 keeps it at 16 or above, clear of the indices 0-3 used below.
                runIndex = ((kRunClass[b] | p[3] << 2) << 2) | 2 * differs | ((p[4] >> s) & 1);
                runShift = 1 + differs;
            } else if (has2 && ((p[5] + 256) >> (8 - b)) == c0) {
                // The newest byte has been ruled out but the one before it still fits. Its input
                // gets a larger shift, so it weighs less.
                runIndex = ((p[5] >> s) & 1) | (mixed ? 2 : 0);
                runShift = 2 + (p[6] != p[5]);
            }
            if (runShift != 0) {
                Query& q = runs[nRun++];
                q.entry = runMap_.entryAt(k, static_cast<std::uint32_t>(runIndex));
                q.out = out;
                q.shape = static_cast<std::uint32_t>(runShift);
                prefetchLine(q.entry);
            }
            ++out;
        }
        // State 0 has no history to ask about; its four inputs stay zero and only the position
        // advances.
        if (st != 0) {
            Query& q = histories[nHistory++];
            q.entry = historyMap_.entryAt(k, static_cast<std::uint32_t>(st));
            q.out = out;
            // Bit 0: a state of one bit; 1: both bits seen; 2: no zeros; 3: no ones.
            q.shape = (st <= 2 ? 1u : 0u) | (mixed ? 2u : 0u) | (z == 0 ? 4u : 0u) | (o == 0 ? 8u : 0u);
            prefetchLine(q.entry);
        }
        out += 4;
        if (flags & 2) {
            int e = 4 * ((p[6] >> s) & 1) + 2 * ((p[5] >> s) & 1) + ((p[4] >> s) & 1);
            // Marks how many of the three bits are real by using separate ranges: 8-15 for three
            // bytes, 4-7 for two, 2-3 for one, 0 for none. With two bytes the | 4 also covers the
            // meaningless bit of p[6].
            int mm = has3 ? e | 8 : has2 ? e | 4 : has1 ? (e & 1) | 2 : 0;
            Query* pair = bytes + 2 * nByte++;
            // The low three bits are the bit position. A's index peaks at (31 << 3) | 7 = 255; B's
            // stays within 4096 as long as the group is below 32.
            pair[0].entry = byteMapA_.entryAt(k, static_cast<std::uint32_t>((((mixed ? 16 : 0) | mm) << 3) | b));
            pair[1].entry = byteMapB_.entryAt(k, static_cast<std::uint32_t>(((StateTable::group(st) << 4 | mm) << 3) | b));
            pair[0].out = out;
            prefetchLine(pair[0].entry);
            prefetchLine(pair[1].entry);
            out += 2;
        }
    }
    runQueries_ = nRun;
    historyQueries_ = nHistory;
    byteQueries_ = nByte;
    outputs_ = out;
    plannedB_ = b;
    plannedC0_ = c0;
}

void RunHistoryContextMap::mix(Mixer& m)
{
    state_.updateList.subscribe(this);
    // Must precede the plan, which reads the slots through first and current.
    if (pending_) findPending();
    const int b = state_.bitPosition, c0 = state_.c0;
    if (plannedB_ != b || plannedC0_ != c0) plan(b, c0);
    // The inputs go to the mixer in one call at the end; the map passes
    // fill in the nonzero ones.
    int* out = staged_.data();
    // Queries exist only for inputs that have something to say, so the remaining positions must be
    // cleared of the last bit's values.
    std::memset(out, 0, sizeof(int) * outputs_);
    Query* runs = queries_.data();
    Query* histories = runs + contexts_;
    Query* bytes = histories + contexts_;
    for (std::uint32_t i = 0; i < runQueries_; ++i) {
        Query& q = runs[i];
        q.read = *q.entry;
        // The top 12 bits of an entry are the probability. The shift is 1 to 3, larger where the
        // stored bytes disagree.
        out[q.out] = stretch(static_cast<int>(q.read >> 20)) >> q.shape;
    }
    const int scale = scale_;
    for (std::uint32_t i = 0; i < historyQueries_; ++i) {
        Query& q = histories[i];
        q.read = *q.entry;
        const int p = static_cast<int>(q.read >> 20);
        const int t = stretch(p) * scale;
        int* o = out + q.out;
        // A history of a single bit is halved here. With p = 3072, scale 64 and only ones seen,
        // o[1] is 128 and o[3] is 192; with both bits seen, o[2] and o[3] are 0.
        o[0] = t >> (8 + (q.shape & 1));
        o[1] = ((p - 2048) * scale) >> 9;
        o[2] = (q.shape & 2) ? 0 : t >> 8;
        o[3] = (((q.shape & 4) ? p : 0) - ((q.shape & 8) ? 4095 - p : 0)) * scale >> 10;
    }
    known_ = historyQueries_;
    for (std::uint32_t i = 0; i < byteQueries_; ++i) {
        Query* pair = bytes + 2 * i;
        pair[0].read = *pair[0].entry;
        pair[1].read = *pair[1].entry;
        int* o = out + pair[0].out;
        o[0] = stretch(static_cast<int>(pair[0].read >> 20)) >> 2;
        o[1] = stretch(static_cast<int>(pair[1].read >> 20)) >> 2;
    }
    m.addInputs(out, outputs_);
}

void RunHistoryContextMap::teach(const Query* q, std::uint32_t n, std::uint32_t limit, int y)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t entry = q[i].read;
        ProbabilityMap::update(entry, y, limit);
        *q[i].entry = entry;
    }
}

void RunHistoryContextMap::update()
{
    // Contexts set after this bit's mix still learn the bit.
    if (pending_) findPending();
    const int b = state_.bitPosition;
    const int y = state_.y;
    const Query* runs = queries_.data();
    // The queries are still those mix read, and must be taught before plan overwrites them below.
    teach(runs, runQueries_, runMap_.limit(), y);
    teach(runs + contexts_, historyQueries_, historyMap_.limit(), y);
    const Query* bytes = runs + 2 * std::uint64_t{contexts_};
    const std::uint32_t limitA = byteMapA_.limit(), limitB = byteMapB_.limit();
    for (std::uint32_t i = 0; i < byteQueries_; ++i) {
        teach(bytes + 2 * i, 1, limitA, y);
        teach(bytes + 2 * i + 1, 1, limitB, y);
    }
    runQueries_ = historyQueries_ = byteQueries_ = 0;
    outputs_ = 0;
    const int previous = (b + 7) & 7;
    // Undoes the last bit to find the state that predicted it. At a byte start c0 has been reset,
    // so the finished byte in c1 is used: 65 gives 321 >> 1 = 160.
    const int oldC0 = (b == 0 ? (state_.c1 | 256) : state_.c0) >> 1;
    const int c0 = state_.c0;
    for (std::uint32_t k = 0; k < count_; ++k) {
        Item& item = items_[k];
        if (item.flags & 0x80) continue;
        StateTable::update(item.current[slotStateIndex(previous, oldC0)], y, random_);
        std::uint8_t* p = item.first;
        if (b == 0) {
            std::uint8_t x = state_.c1;
            // p[0] was already updated at this byte's first bit, so 2 or less means the first
            // sighting, which fills all three places.
            if (p[0] > 2) {
                if (x == p[4]) {
                    if (p[3] < 255) ++p[3];
                } else {
                    p[6] = p[5];
                    p[5] = p[4];
                    p[4] = x;
                    p[3] = 1;
                }
            } else {
                p[4] = p[5] = p[6] = x;
                p[3] = 1;
            }
        } else if (b == 2 || b == 5) {
            if (item.flags & 0x40) {
                // Rebuilt from the stored bytes at both slot changes, so what a private slot
                // learns within a byte is not kept. The bytes themselves are stored at the byte's
                // end.
                std::memset(item.privateSlot, 0, sizeof item.privateSlot);
                int f = p[0];
                // p[0] counts the current byte too: 3-6 means one earlier byte, in p[4]; 7 and up
                // means two, replayed oldest first. A byte that departs from the coded bits would
                // have led to another slot and is left out.
                if (f >= 3) {
                    int v = f < 7 ? p[4] : p[5];
                    if (((v + 256) >> (8 - b)) == c0) primeSlot(item.privateSlot, v >> (5 - b));
                    if (f >= 7) {
                        v = p[4];
                        if (((v + 256) >> (8 - b)) == c0) primeSlot(item.privateSlot, v >> (5 - b));
                    }
                }
                item.current = item.privateSlot;
            } else {
                item.current = table_.findSlot((item.bucket + static_cast<std::uint32_t>(c0)) & table_.mask(), item.check, random_);
            }
        } else if ((b == 1 || b == 4) && !(item.flags & 0x40)) {
            // The next bit looks up one of these two buckets.
            const std::uint32_t next = item.bucket + 2 * static_cast<std::uint32_t>(c0);
            table_.prefetch(next & table_.mask());
            table_.prefetch((next + 1) & table_.mask());
        }
    }
    if (b == 0) {
        // The new byte's contexts are not set yet, so nothing can be planned; mix does it after
        // the set calls.
        count_ = 0;
        plannedB_ = -1;
    } else {
        plan(b, c0);
    }
}

ContextMap::ContextMap(CoderState& state, std::uint64_t sizeBytes, std::uint32_t contexts)
    : state_(state), contexts_(contexts), map_(state, contexts, 256, 1023, 1)
{
    table_.create(sizeBytes, &state.tracker);
    current_.create(contexts, &state.tracker);
    bucket_.create(contexts, &state.tracker);
    check_.create(contexts, &state.tracker);
    run_.create(contexts, &state.tracker);
}

void ContextMap::set(std::uint64_t hash)
{
    if (count_ >= contexts_) fatalError("More contexts than the map holds.");
    std::uint32_t k = count_++;
    bucket_[k] = table_.bucketOf(hash);
    check_[k] = SlotTable::checkOf(hash, table_.bits());
    std::uint8_t* slot = table_.findSlot(bucket_[k], check_[k], random_);
    current_[k] = slot;
    // Bytes 3 and 4 of the first slot, unused by bits 0-1, hold the run count and the run's byte.
    run_[k] = slot + 3;
    // A count of 2 means one byte has been seen. Its later bits were not recorded then, so both
    // further slots are claimed now and written as if they had seen that byte once: state 1 for a
    // 0, 2 for a 1.
    if (slot[3] == 2) {
        int v = slot[4];
        std::uint32_t mask = table_.mask();
        auto prime = [](std::uint8_t* s, int b1, int b2, int b3) {
            s[0] = static_cast<std::uint8_t>(1 + b1);
            s[1 + b1] = static_cast<std::uint8_t>(1 + b2);
            s[3 + 2 * b1 + b2] = static_cast<std::uint8_t>(1 + b3);
        };
        std::uint8_t* second = table_.findSlot((bucket_[k] + static_cast<std::uint32_t>((v + 256) >> 6)) & mask, check_[k], random_);
        prime(second, (v >> 5) & 1, (v >> 4) & 1, (v >> 3) & 1);
        std::uint8_t* third = table_.findSlot((bucket_[k] + static_cast<std::uint32_t>((v >> 3) + 32)) & mask, check_[k], random_);
        prime(third, (v >> 2) & 1, (v >> 1) & 1, v & 1);
    }
}

void ContextMap::mix(Mixer& m)
{
    state_.updateList.subscribe(this);
    map_.subscribe();
    const int b = state_.bitPosition;
    const int c0 = state_.c0;
    const int s = 7 - b;
    for (std::uint32_t k = 0; k < count_; ++k) {
        int r = run_[k][1], n = run_[k][0];
        if (((r + 256) >> (8 - b)) == c0) {
            // An even count means no change of byte and gets twice the weight of an odd one. The
            // sign follows the bit the run's byte expects.
            int v = Log2Table::lookup(static_cast<std::uint16_t>(n + 1)) << ((n & 1) == 0 ? 3 : 2);
            m.add(((r >> s) & 1) ? v : -v);
        } else {
            m.add(0);
        }
        // Null after bit 1 of a first sighting; the else branch keeps the input count at five per
        // context.
        int st = current_[k] ? current_[k][slotStateIndex(b, c0)] : 0;
        if (st != 0) {
            int z = StateTable::nZeros(st), o = StateTable::nOnes(st);
            int q = map_.p(static_cast<std::uint32_t>(st));
            int t = stretch(q);
            m.add(st <= 2 ? t >> 3 : t >> 2);
            m.add((q - 2048) >> 3);
            m.add(z > 0 && o > 0 ? 0 : t >> 2);
            m.add(((z == 0 ? q : 0) - (o == 0 ? 4095 - q : 0)) >> 4);
        } else {
            map_.skip();
            for (int i = 0; i < 4; ++i) m.add(0);
        }
    }
}

void ContextMap::update()
{
    const int b = state_.bitPosition;
    const int y = state_.y;
    const int previous = (b + 7) & 7;
    const int oldC0 = (b == 0 ? (state_.c1 | 256) : state_.c0) >> 1;
    for (std::uint32_t k = 0; k < count_; ++k) {
        if (current_[k]) {
            StateTable::update(current_[k][slotStateIndex(previous, oldC0)], y, random_);
            // A first sighting claims no further slots, which spares the table contexts that may
            // not return. The run byte is still stored through run_, and set uses it next time.
            if ((b == 2 && run_[k][0] == 0)) {
                current_[k] = nullptr;
            } else if (b == 2 || b == 5) {
                current_[k] = table_.findSlot((bucket_[k] + state_.c0) & table_.mask(), check_[k], random_);
            }
        }
        if (b == 0) {
            std::uint8_t x = state_.c1;
            std::uint8_t* run = run_[k];
            // Counts go up by 2, so parity remembers a change: 2, 4, 6 while the byte repeats, 1,
            // 3, 5 after it changed. 254 is the even ceiling; 255 falls to 128 and thereby counts
            // as even again.
            if (run[0] == 0) {
                run[0] = 2;
                run[1] = x;
            } else if (run[1] != x) {
                run[0] = 1;
                run[1] = x;
            } else if (run[0] < 254) {
                run[0] = static_cast<std::uint8_t>(run[0] + 2);
            } else if (run[0] == 255) {
                run[0] = 128;
            }
        }
    }
    if (b == 0) count_ = 0;
}

}  // namespace dova
