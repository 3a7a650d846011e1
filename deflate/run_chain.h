#pragma once

#include <cstdint>
#include <vector>

namespace dova {

// Runs of equal bytes, each run of 3 or more linked to the previous such run
// of the same byte. Slots work as in MatchHashChain; scanning runs ahead of
// the current position.
class RunChain {
public:
    static constexpr std::uint16_t kNone = 0xFFFF;
    static constexpr std::uint16_t kUnknownByte = 0x100;
    struct Entry {
        std::uint16_t link;
        std::uint16_t count;
    };

    // A disabled chain (fast levels never search runs) keeps no entries.
    RunChain(const std::uint8_t* data, std::uint32_t size, bool enabled = true);

    void scan(std::uint32_t firstSlot, std::uint32_t n);
    void slide();
    // Moves the current position and slides as needed.
    void advance(std::uint32_t n)
    {
        if (!enabled_)
            return;
        position_ += n;
        while (static_cast<std::int64_t>(position_) - base_ > 65031)
            slide();
    }

    bool hasEntry(std::uint32_t position) const { return enabled_ && entries_[slotOf(position)].link != kNone; }
    const Entry& entry(std::uint32_t slot) const { return entries_[slot]; }
    // For a run start: the distance to the nearest earlier run of the same
    // byte whose count is larger, so that a walk looking for longer runs can
    // pass the shorter ones at once. Until the run is complete it is the
    // link itself (no shortcut).
    std::uint16_t longerLink(std::uint32_t slot) const { return longer_[slot]; }
    // For a complete run's start: the byte that ends the run, or
    // kUnknownByte. Kept beside the entries so that a walk need not read
    // the data there.
    std::uint16_t byteAfter(std::uint32_t slot) const { return after_[slot]; }
    // The slot of the run that the last slide cut short, or -1: links of
    // later runs that led to its old start now lead out of the window.
    std::int64_t cutRunSlot() const { return cutRun_ < 0 ? -1 : cutRun_ - base_; }
    std::uint32_t slotOf(std::uint32_t position) const
    {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(position) - base_);
    }
    std::uint32_t position() const { return position_; }
    std::int64_t positionOf(std::int64_t slot) const { return slot + base_; }

private:
    void extendRun(std::uint32_t q, std::uint32_t e);
    void completeRun();

    const std::uint8_t* data_;
    std::uint32_t size_;
    bool enabled_;
    std::uint32_t scanned_ = 0;
    std::int64_t base_ = -8;
    std::uint32_t position_ = 0;
    std::uint16_t lastRun_[256] = {};
    std::vector<Entry> entries_;
    std::vector<std::uint16_t> longer_;
    std::vector<std::uint16_t> after_;
    std::int64_t cutRun_ = -1; // position
    // The run being scanned: its first position and its length so far.
    std::uint32_t runStart_ = 0;
    std::uint32_t runLength_ = 0;
};

} // namespace dova
