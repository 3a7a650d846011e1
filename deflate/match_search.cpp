/*
 * Looks for earlier copies of the bytes at a position and converts between match distances and
 * ranks along a hash chain. Inside runs of one repeated byte, findRunMatch steps from run to run
 * and works out the best source in each by arithmetic, using sequence numbers to respect the chain
 * length. The other searches walk the hash chain from the newest slot to older ones, with slot 0
 * as the end, and test candidates through matchesAtLeast. The searches are const and depend on the
 * current state of both chains, so a rank converts back to the same distance only at the same
 * position with the same chain contents.
 */
#include "deflate/match_search.h"

#include <algorithm>
#include <cstring>

#include "deflate/token_block.h"

namespace dova {

// The two cap arrays are computed from window_, so window_ must be declared before them in the
// class. With windowBits 15 they hold 32506 and 32768, then 32505 and 32768. A memLevel of 8 gives
// a token limit of (1 << 14) - 1 = 16383.
MatchSearchState::MatchSearchState(MatchHashChain& hashChain, RunChain& runChain, int windowBits, const LevelRow& row,
                                   int memLevel)
    : chain_(hashChain), runs_(runChain), window_(1u << windowBits), row_(row), good_(row.good),
      chainLength_(row.chain),
      nice_(row.nice), headCap_{static_cast<std::int32_t>(window_) - 262, static_cast<std::int32_t>(window_)},
      chainCap_{static_cast<std::int32_t>(window_) - 263, static_cast<std::int32_t>(window_)},
      blockTokenLimit_((1u << (memLevel + 6)) - 1), data_(hashChain.data()), size_(hashChain.size())
{
}

// The last byte is compared first because a candidate that is too short often differs there, which
// saves the longer comparison. The caller must ensure that d is at most p and that length bytes
// remain at p; the first three bytes are read whatever the length.
bool MatchSearchState::matchesAtLeast(std::uint32_t p, std::uint32_t d, int length) const
{
    const std::uint8_t* a = data_ + p;
    const std::uint8_t* b = data_ + (p - d);
    if (a[length - 1] != b[length - 1] || a[0] != b[0] || a[1] != b[1] || a[2] != b[2])
        return false;
    // Offsets 0 to 2 and length - 1 are already checked, so length - 4 bytes remain from offset 3.
    // For length 10 these are offsets 3 to 8, six bytes.
    return length <= 4 || match_detail::commonPrefix(a + 3, b + 3, static_cast<std::size_t>(length - 4)) ==
                              static_cast<std::size_t>(length - 4);
}

// Returns the best token longer than beat that the run chain offers for p, or 0 if there is none.
// Here f is the distance from p back to the start of the candidate run, and it grows as the walk
// goes to older runs.
std::uint32_t MatchSearchState::findRunMatch(std::uint32_t p, std::uint32_t headSlot, int beat, bool fullWindowMatches,
                                             bool matchesFromStart, int depth) const
{
    Limits l = limits(p, beat, fullWindowMatches, matchesFromStart, depth);
    if (!l.ok)
        return 0;
    const std::int64_t s = runs_.slotOf(p);
    const RunChain::Entry& here = runs_.entry(static_cast<std::uint32_t>(s));
    // Slots below 8 hold no usable run, so a link leading there ends the search. The same bound is
    // applied after every later step.
    if (static_cast<std::int64_t>(here.link) > s - 8)
        return 0;
    std::uint32_t result = 0;
    std::int64_t f;
    std::int64_t limit = l.chainDist;
    std::int64_t cnt;
    const std::int64_t avail = l.avail;
    if (std::min<std::int64_t>(here.count, avail) < 3) {
        // Inside a run, k bytes after its start.
        std::int64_t k = here.link;
        const RunChain::Entry& start = runs_.entry(static_cast<std::uint32_t>(s - k));
        // For a run of 20 bytes with p 5 bytes in, link is 5 and rem is 15, so the run itself
        // offers a match of length 15 at distance 1.
        std::int64_t rem = std::min<std::int64_t>(start.count - k, avail);
        if (rem > beat && l.headDist >= 1) {
            result = token::make(static_cast<std::uint32_t>(rem), 1);
            beat = static_cast<int>(rem);
        }
        if (beat >= l.nice)
            return result;
        f = k + start.link;
        if (f > s - 8)
            return result;
        std::int64_t prevCount = runs_.entry(static_cast<std::uint32_t>(s - f)).count;
        // The nearest source in the previous run that still has three run bytes lies prevCount - 3
        // past its start. With f = 100 and a count of 20 that is distance 83; if even this exceeds
        // chainDist, older runs are out of reach too.
        if (prevCount - 3 + l.chainDist < f)
            return result;
        cnt = rem;
    } else {
        cnt = std::min<std::int64_t>(here.count, avail);
        f = here.link;
        std::int64_t prevLen = runs_.entry(static_cast<std::uint32_t>(s - f)).count;
        if (prevLen - 3 + l.chainDist < f) {
            // The chain head may be allowed a larger distance than later entries. That limit
            // applies only if the last three-byte position of the previous run is itself the head,
            // which equal sequence numbers show.
            if (prevLen - 3 + l.headDist < f)
                return result;
            std::int64_t candidate = chain_.slotOf(
                static_cast<std::uint32_t>(static_cast<std::int64_t>(p) - f + prevLen - 3));
            if (chain_.seq(headSlot) == chain_.seq(static_cast<std::uint32_t>(candidate)))
                limit = l.headDist;
        }
    }
    std::int64_t minLen = std::min<std::int64_t>(beat, cnt);
    const std::uint8_t* cur = data_ + p;
    const std::uint32_t headSeq = chain_.seq(headSlot);
    for (;;) {
        const RunChain::Entry& cand = runs_.entry(static_cast<std::uint32_t>(s - f));
        std::int64_t cl = cand.count;
        if (cl < minLen) {
            // Every run between this one and its longer link is no longer
            // than it, so all of them would be passed over as well.
            const std::int64_t from = s - f;
            f += runs_.longerLink(static_cast<std::uint32_t>(from));
            if (f > s - 8) {
                // Past the oldest slot. A run the last slide cut short may
                // still be there, its start moved from where links led.
                const std::int64_t cut = runs_.cutRunSlot();
                // Requiring cut to be below from keeps the walk moving to older slots, so this
                // retry cannot loop on the same run.
                if (cut >= 8 && cut < from && data_[static_cast<std::size_t>(runs_.positionOf(cut))] == cur[0]) {
                    f = s - cut;
                    continue;
                }
                break;
            }
            continue;
        }
        {
            // The run's first position: the bytes of a run are hashed one
            // after another on one chain, so the seq of a position j bytes
            // into it is the first one's plus j. Its address does not wait
            // for the run's count.
            const std::int64_t runStart = static_cast<std::int64_t>(p) - f;
            const std::uint32_t endByte = runs_.byteAfter(static_cast<std::uint32_t>(s - f));
            std::int64_t m = std::min<std::int64_t>({cl, cnt, static_cast<std::int64_t>(l.nice)});
            // The source is placed so that m bytes of the earlier run remain. For a run of 10
            // starting 50 back and cnt 6, m is 6 and d is 50 - 10 + 6 = 46, so both runs end
            // together and the match may continue beyond them.
            std::int64_t d = f - cl + m;
            // The number of bytes the source must move towards p to come within the limit: d = 46
            // with a limit of 40 gives 6.
            std::int64_t a = d > limit ? d - limit : 0;
            if (a > cl - 3)
                break;
            const std::int64_t into = cl - m + a;
            // A source within the run shares p's 3 bytes, so it is on p's
            // chain, and the chain steps from the head (at most p - 1) back
            // to it are fewer than its distance d - a: when that is at most
            // the chain length, the depth cannot reach it and its seq need
            // not be read.
            if (into > cl - 3 || d - a > l.chain) {
                const std::uint32_t srcSeq =
                    into <= cl - 3
                        ? chain_.seq(static_cast<std::uint32_t>(chain_.slotOf(static_cast<std::uint32_t>(runStart)))) +
                              static_cast<std::uint32_t>(into)
                        : chain_.seq(static_cast<std::uint32_t>(
                              chain_.slotOf(static_cast<std::uint32_t>(runStart + into))));
                const std::uint32_t depthHere = headSeq - srcSeq;
                if (static_cast<std::int64_t>(depthHere) >= l.chain) {
                    // Each byte further into the run is one chain step nearer the head. With a
                    // chain length of 128 and a depth of 130, moving 3 more bytes brings the depth
                    // to 127, the last one searched.
                    a += static_cast<std::int64_t>(depthHere) - l.chain + 1;
                    if (a > cl - 3)
                        break;
                }
            }
            // A moved source has only m - a run bytes left while p still has more, so the match
            // ends exactly there. Older runs would lie beyond the same limit, so the walk stops
            // whether or not this one is accepted.
            if (a > 0) {
                if (m > std::max<std::int64_t>(minLen, 2) + a)
                    result = token::make(static_cast<std::uint32_t>(m - a), static_cast<std::uint32_t>(d - a));
                break;
            }
            // The match already fills all the available bytes, so no older run can give a longer
            // one.
            if (m == avail) {
                result = token::make(static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(d));
                break;
            }
            // The run gives m bytes; only when the byte at the length to beat
            // agrees can the copy go on past the run.
            std::int64_t o = std::max<std::int64_t>(beat, m);
            const std::uint8_t* src = cur - d;
            std::int64_t total = m;
            // At offset m the source is the byte that ends the earlier run.
            const std::uint32_t there = o == m && endByte != RunChain::kUnknownByte ? endByte : src[o];
            if (there == cur[o])
                total += static_cast<std::int64_t>(
                    match_detail::commonPrefix(src + total, cur + total, static_cast<std::size_t>(avail - total)));
            if (total > beat) {
                result = token::make(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(d));
                beat = static_cast<int>(total);
                if (total >= l.nice)
                    break;
            }
            // Runs shorter than m can no longer win, but one of equal length still can if the
            // bytes after it agree for longer.
            minLen = m;
        }
        f += cand.link;
        if (f > s - 8)
            break;
    }
    return result;
}

// Counts in r.qualifying the chain entries, up to the token's distance, that match for its length.
// r.first and r.found are chain positions counted from 0 at the head. If the entries lie at 5, 12
// and 30, the target is 30 and only the last two match, qualifying is 2, first is 1 and found is
// 2.
MatchSearchState::Rank MatchSearchState::rankOfDistance(std::uint32_t headSlot, std::uint32_t tok) const
{
    Rank r;
    const std::uint32_t p = chain_.pos();
    const int length = static_cast<int>(token::length(tok));
    const std::int64_t target = token::distance(tok);
    if (std::min<std::uint32_t>(size_ - p, 258) < static_cast<std::uint32_t>(length))
        return r;
    const std::int64_t lim = std::min<std::int64_t>(window_, p);
    const std::int64_t pSlot = chain_.slotOf(p);
    std::int64_t d = pSlot - headSlot;
    if (headSlot == 0 || d > lim)
        return r;
    // Stopping before 65535 keeps each index within the 16-bit fields of the result.
    for (std::uint32_t i = 0; i < 65535; ++i) {
        if (matchesAtLeast(p, static_cast<std::uint32_t>(d), length)) {
            ++r.qualifying;
            if (i < r.first)
                r.first = static_cast<std::uint16_t>(i);
        }
        // Distances grow along the chain, so once the target is passed it cannot appear later and
        // r.found keeps its default.
        if (d >= target) {
            if (d == target)
                r.found = static_cast<std::uint16_t>(i);
            break;
        }
        std::uint16_t next = chain_.prev(static_cast<std::uint32_t>(pSlot - d));
        if (next == 0)
            break;
        d = pSlot - next;
        if (d > lim)
            break;
    }
    return r;
}

// Moves on from the token's distance to the n-th older entry that also matches for its length,
// undoing rankAfter. Entries that do not match use up no rank. The result 0 means failure, which
// no real distance can be.
std::uint32_t MatchSearchState::distanceAfterRank(std::uint32_t tok, std::uint32_t n) const
{
    if (n == 0)
        return token::distance(tok);
    const std::uint32_t p = chain_.pos();
    const int length = static_cast<int>(token::length(tok));
    const std::int64_t dist = token::distance(tok);
    if (std::min<std::uint32_t>(size_ - p, 258) < static_cast<std::uint32_t>(length) || length < 3)
        return 0;
    const std::int64_t lim = std::min<std::int64_t>(window_, p);
    if (dist > lim || dist < 1)
        return 0;
    const std::int64_t pSlot = chain_.slotOf(p);
    std::int64_t slot = pSlot - dist;
    for (std::uint32_t guard = 0; guard < 65536; ++guard) {
        std::uint16_t next = chain_.prev(static_cast<std::uint32_t>(slot));
        // Links must lead to strictly lower slots; one that does not ends the walk instead of
        // circling.
        if (next == 0 || next >= slot)
            return 0;
        std::int64_t d = pSlot - next;
        if (d > lim)
            return 0;
        if (matchesAtLeast(p, static_cast<std::uint32_t>(d), length) && --n == 0)
            return static_cast<std::uint32_t>(d);
        slot = next;
    }
    return 0;
}

// Counts the matching entries behind the predicted one, up to actualDistance. If 14 fails to match
// but 25 and 40 do, an actual distance of 40 gives rank 2. Counting starts after the prediction,
// so an actual distance equal to it, or nearer, gives -1 rather than 0.
std::int64_t MatchSearchState::rankAfter(std::uint32_t predicted, std::uint32_t actualDistance) const
{
    const std::uint32_t p = chain_.pos();
    const int length = static_cast<int>(token::length(predicted));
    const std::int64_t dist = token::distance(predicted);
    if (std::min<std::uint32_t>(size_ - p, 258) < static_cast<std::uint32_t>(length) || length < 3)
        return -1;
    const std::int64_t lim = std::min<std::int64_t>(window_, p);
    if (dist > lim || dist < 1)
        return -1;
    const std::int64_t pSlot = chain_.slotOf(p);
    std::int64_t slot = pSlot - dist;
    std::int64_t n = 0;
    for (std::uint32_t guard = 0; guard < 65536; ++guard) {
        std::uint16_t next = chain_.prev(static_cast<std::uint32_t>(slot));
        if (next == 0 || next >= slot)
            return -1;
        std::int64_t d = pSlot - next;
        if (d > lim || d > actualDistance)
            return -1;
        if (matchesAtLeast(p, static_cast<std::uint32_t>(d), length)) {
            ++n;
            if (d == actualDistance)
                return n;
        }
        slot = next;
    }
    return -1;
}

// Returns the distance of the newest chain entry matching for at least length bytes, or 0 if there
// is none. At least three bytes must remain, checked before hashAt is called.
std::uint32_t MatchSearchState::firstMatchOfLength(int length) const
{
    const std::uint32_t p = chain_.pos();
    if (size_ - p < 3 || std::min<std::uint32_t>(size_ - p, 258) < static_cast<std::uint32_t>(std::max(length, 3)))
        return 0;
    const std::int64_t lim = std::min<std::int64_t>(window_, p);
    const std::int64_t pSlot = chain_.slotOf(p);
    std::uint32_t slot = chain_.head(chain_.hashAt(0));
    for (std::uint32_t guard = 0; guard < 65536 && slot != 0; ++guard) {
        std::int64_t d = pSlot - slot;
        // Entries further along are older still, so the first one beyond the window or the start
        // of the data ends the search.
        if (d > lim || d < 1)
            return 0;
        if (matchesAtLeast(p, static_cast<std::uint32_t>(d), length))
            return static_cast<std::uint32_t>(d);
        std::uint16_t next = chain_.prev(slot);
        if (next >= slot)
            return 0;
        slot = next;
    }
    return 0;
}

} // namespace dova
