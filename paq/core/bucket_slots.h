#pragma once

#include "paq/core/tracked_array.h"

#include <cstdint>
#include <cstring>

namespace dova {

// The slot search of the hashed maps: seven slots of SlotBytes per bucket,
// each starting with a u16 check (0 = empty). A found slot moves to the
// front; a missing check claims the first empty slot, or else a victim among
// the last slots (the lowest rank by the map's measure, drawn by chance), and
// the new slot {check, zeros} goes to the front. Returns the slot's start.
template <int SlotBytes, typename Rank>
std::uint8_t* findBucketSlot(std::uint8_t* b, std::uint16_t check, RandomGenerator& random, Rank rank)
{
    if (check == 0) check = 1;
    auto checkAt = [&](int i) {
        std::uint16_t c;
        std::memcpy(&c, b + i * SlotBytes, 2);
        return c;
    };
    auto claimFront = [&](int victim) {
        std::memmove(b + SlotBytes, b, static_cast<std::size_t>(victim * SlotBytes));
        std::memset(b, 0, SlotBytes);
        std::memcpy(b, &check, 2);
        return b;
    };
    if (checkAt(0) == check) return b;
    for (int i = 1; i < 7; ++i) {
        std::uint16_t c = checkAt(i);
        if (c == check) {
            std::uint8_t slot[SlotBytes];
            std::memcpy(slot, b + i * SlotBytes, SlotBytes);
            std::memmove(b + SlotBytes, b, static_cast<std::size_t>(i * SlotBytes));
            std::memcpy(b, slot, SlotBytes);
            return b;
        }
        if (c == 0) return claimFront(i);
    }
    std::uint32_t r = random.next(32);
    auto rankOf = [&](int i) { return rank(b + i * SlotBytes); };
    int victim = 6;
    if ((r & 0x3F) != 0) {
        if (rankOf(5) < rankOf(6)) victim = 5;
        if (r & 0xF00) {
            if (rankOf(4) < rankOf(victim)) victim = 4;
            if (r & 0x38000) {
                if (rankOf(3) < rankOf(victim)) victim = 3;
                if ((r & 0xC00000) && rankOf(2) < rankOf(victim)) victim = 2;
            }
        }
    }
    return claimFront(victim);
}

}  // namespace dova
