#include "deflate/run_chain.h"

#include <algorithm>

namespace dova {

RunChain::RunChain(const std::uint8_t* data, std::uint32_t size, bool enabled)
    : data_(data), size_(size), enabled_(enabled)
{
    if (!enabled_)
        return;
    entries_.assign(size >= 0xF000 ? 65536 : size + 16, Entry{kNone, 1});
    longer_.assign(entries_.size(), kNone);
    after_.assign(entries_.size(), kUnknownByte);
    scan(8, std::min<std::uint32_t>(size, 0xFFF8));
}

void RunChain::extendRun(std::uint32_t q, std::uint32_t e)
{
    // The run grows by the bytes q..e-1 at once. Its start keeps the count
    // and, from its third byte on, the link to the previous run of its byte;
    // every byte with at least 3 run bytes from it links back to the start;
    // the last two keep the empty entries they were scanned with.
    const std::uint32_t length = runLength_ + (e - q);
    const std::uint32_t r = slotOf(runStart_);
    if (runLength_ < 3 && length >= 3) {
        const std::uint8_t b = data_[runStart_];
        entries_[r].link = static_cast<std::uint16_t>(r - lastRun_[b]);
        longer_[r] = entries_[r].link;
        lastRun_[b] = static_cast<std::uint16_t>(r);
    }
    entries_[r].count = static_cast<std::uint16_t>(length);
    if (length >= 4) {
        // Bytes before q (up to two, scanned earlier as the run's end) now
        // have 3 run bytes after them as well.
        std::uint32_t x = q >= runStart_ + 3 ? q - 2 : runStart_ + 1;
        const std::uint32_t last = runStart_ + length - 3;
        for (; x <= last; ++x)
            entries_[slotOf(x)] = Entry{static_cast<std::uint16_t>(x - runStart_), 1};
    }
    runLength_ = length;
}

void RunChain::completeRun()
{
    // Earlier runs no longer than this one are passed through their own
    // shortcuts, so each lookup takes a few steps. Counts of complete runs
    // never change again, except the one a slide cuts, which findRunMatch
    // treats apart.
    const std::int64_t r = slotOf(runStart_);
    const std::uint16_t count = entries_[static_cast<std::size_t>(r)].count;
    std::int64_t candidate = r - entries_[static_cast<std::size_t>(r)].link;
    while (candidate >= 8 && entries_[static_cast<std::size_t>(candidate)].count <= count)
        candidate -= longer_[static_cast<std::size_t>(candidate)];
    // A distance past the oldest slot reads as "none", like a link.
    longer_[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(candidate >= 8 ? r - candidate : kNone);
    // A count that wrapped no longer says where the run ends.
    after_[static_cast<std::size_t>(r)] = runLength_ <= 0xFFFF ? data_[runStart_ + runLength_] : kUnknownByte;
}

void RunChain::scan(std::uint32_t firstSlot, std::uint32_t n)
{
    (void)firstSlot; // scanning always continues at the scanned position
    if (n == 0)
        return;
    const std::uint32_t end = scanned_ + n;
    // Every scanned byte's own entry starts empty, and a run only changes the
    // entries of bytes already scanned, so all of them can be emptied first.
    std::fill(entries_.begin() + slotOf(scanned_), entries_.begin() + slotOf(end - 1) + 1, Entry{kNone, 1});
    std::uint32_t q = scanned_;
    while (q < end) {
        if (runLength_ > 0 && q == runStart_ + runLength_ && data_[q] == data_[runStart_]) {
            const std::uint8_t b = data_[q];
            std::uint32_t e = q + 1;
            while (e < end && data_[e] == b)
                ++e;
            extendRun(q, e);
            q = e;
            continue;
        }
        // q starts a run; so does every following byte that differs from the
        // one before it.
        if (runLength_ >= 3)
            completeRun();
        const std::uint8_t* d = data_;
        ++q;
        while (q < end && d[q] != d[q - 1])
            ++q;
        runStart_ = q - 1;
        runLength_ = 1;
    }
    scanned_ = end;
}

void RunChain::slide()
{
    const std::uint32_t at = 0x7E08;
    Entry e = entries_[at];
    if (e.link != kNone && e.count < 3) {
        // Cut the run at 0x7E08: its part before the slide point is dropped.
        std::uint32_t k = e.link;
        std::uint32_t oldStart = at - k;
        std::uint16_t newCount = static_cast<std::uint16_t>(entries_[oldStart].count - k);
        std::uint8_t b = data_[static_cast<std::size_t>(static_cast<std::int64_t>(oldStart) + base_)];
        entries_[at] = Entry{kNone, newCount};
        longer_[at] = kNone;
        after_[at] = kUnknownByte;
        cutRun_ = static_cast<std::int64_t>(at) + base_;
        for (std::uint32_t s = at + 1; s <= 0xFFFF; ++s) {
            Entry& x = entries_[s];
            if (x.link == kNone || x.count >= 3 || s - x.link != oldStart)
                break;
            x.link = static_cast<std::uint16_t>(x.link - k);
        }
        if (lastRun_[b] == oldStart) {
            lastRun_[b] = static_cast<std::uint16_t>(at);
        } else {
            std::uint32_t cur = lastRun_[b];
            for (std::uint32_t guard = 0; cur >= 8 && guard < 65536; ++guard) {
                std::uint16_t link = entries_[cur].link;
                if (link == kNone || link > cur)
                    break;
                std::uint32_t before = cur - link;
                if (before == oldStart) {
                    entries_[cur].link = static_cast<std::uint16_t>(cur - at);
                    break;
                }
                if (before < oldStart)
                    break;
                cur = before;
            }
        }
        std::uint32_t oldStartPos = static_cast<std::uint32_t>(static_cast<std::int64_t>(oldStart) + base_);
        if (runLength_ > 0 && runStart_ == oldStartPos) {
            runStart_ += k;
            runLength_ -= k;
        }
    }
    for (auto& r : lastRun_)
        r = r < 0x7E00 ? 0 : static_cast<std::uint16_t>(r - 0x7E00);
    std::copy(entries_.begin() + 0x7E08, entries_.end(), entries_.begin() + 8);
    std::copy(longer_.begin() + 0x7E08, longer_.end(), longer_.begin() + 8);
    std::copy(after_.begin() + 0x7E08, after_.end(), after_.begin() + 8);
    base_ += 0x7E00;
    std::uint32_t left = size_ > scanned_ ? size_ - scanned_ : 0;
    scan(0x8200, std::min<std::uint32_t>(left, 0x7E00));
}

} // namespace dova
