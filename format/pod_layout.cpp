/*
 * Checks the directory of a POD, either against the whole file or against the sizes an archive
 * record declares, and puts back the bytes that no member covers. Both checkers read the entries,
 * leave out the empty ones and sort the rest by offset. placePodGaps walks that sorted list to
 * find the ranges between members. The caller's directory is assigned after the last check, so a
 * false result leaves it as it was.
 */
#include "format/pod_layout.h"

#include "util/byte_order.h"

#include <algorithm>
#include <cstring>

namespace dova {

namespace {

// Reads the size and offset of every entry from a head that holds the whole
// directory of `count` entries.
void readEntries(const std::uint8_t* head, std::uint64_t count, std::vector<PodEntry>& entries)
{
    entries.clear();
    entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = head + kPodHeaderSize + kPodEntrySize * i;
        PodEntry e;
        // Both values are 32-bit but kept in 64-bit fields, so the later sums of offset and size
        // cannot wrap.
        e.size = loadLittleEndian32(entry + kPodNameSize);
        e.offset = loadLittleEndian32(entry + kPodNameSize + 4);
        e.index = i;
        entries.push_back(e);
    }
}

// Sorts the placements by offset and refuses any that starts before the end
// of the one before it (touching is fine).
bool sortAndCheckOverlap(std::vector<PodEntry>& placed)
{
    // std::sort is not stable; the index settles equal offsets so that the order is always the
    // same.
    std::sort(placed.begin(), placed.end(), [](const PodEntry& a, const PodEntry& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
    });
    // After sorting, comparing neighbours is enough. A member at 124 of 10 bytes ends at 134: a
    // next one at 130 is refused, one at 134 passes.
    for (std::size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].offset < placed[i - 1].offset + placed[i - 1].size) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint64_t podHeadSize(std::uint64_t memberCount)
{
    return kPodHeaderSize + kPodEntrySize * memberCount;
}

bool parsePodDirectory(const std::uint8_t* data, std::size_t size, PodDirectory& out)
{
    if (size < kPodHeaderSize) {
        return false;
    }
    const std::uint64_t count = loadLittleEndian32(data);
    const std::uint64_t headSize = podHeadSize(count);
    // The count is limited before readEntries reserves memory for it, and the size test keeps its
    // reads inside the data.
    if (count > kMaxPodEntries || size < headSize) {
        return false;
    }
    PodDirectory dir;
    dir.headSize = headSize;
    readEntries(data, count, dir.entries);
    for (const PodEntry& e : dir.entries) {
        // Empty entries must pass this bound too, whereas checkPodRecord skips them before it
        // tests any offset.
        if (e.offset + e.size > size) {
            return false;
        }
        if (e.size == 0) {
            continue;
        }
        if (e.offset < headSize) {
            return false;
        }
        dir.placed.push_back(e);
    }
    if (!sortAndCheckOverlap(dir.placed)) {
        return false;
    }
    out = std::move(dir);
    return true;
}

bool checkPodRecord(const std::uint8_t* head, std::uint64_t headSize, std::uint32_t memberCount,
                    std::uint64_t podSize, std::uint64_t gapsSize, PodDirectory& out)
{
    // The order matters: the null test and the head size match come before the head is read. Three
    // members, for example, need a head of exactly 204 bytes.
    if (podSize > kMaxPodSize || memberCount > kMaxPodEntries || headSize != podHeadSize(memberCount) ||
        head == nullptr || loadLittleEndian32(head) != memberCount || headSize > podSize) {
        return false;
    }
    PodDirectory dir;
    dir.headSize = headSize;
    readEntries(head, memberCount, dir.entries);
    std::uint64_t memberBytes = 0;
    for (const PodEntry& e : dir.entries) {
        if (e.size == 0) {
            continue;
        }
        if (e.offset < headSize || e.offset + e.size > podSize) {
            return false;
        }
        dir.placed.push_back(e);
        memberBytes += e.size;
    }
    if (!sortAndCheckOverlap(dir.placed)) {
        return false;
    }
    // Members lie after the head without overlapping, so this cannot wrap.
    if (headSize + memberBytes > podSize || gapsSize != podSize - headSize - memberBytes) {
        return false;
    }
    out = std::move(dir);
    return true;
}

bool placePodGaps(std::uint8_t* pod, std::uint64_t podSize, std::uint64_t headSize,
                  const std::vector<PodEntry>& placed, const std::uint8_t* gaps, std::uint64_t gapsSize)
{
    if (headSize > podSize) {
        return false;
    }
    // p is the first POD byte not yet accounted for, g the number of gap bytes used so far.
    std::uint64_t p = headSize;
    std::uint64_t g = 0;
    auto fill = [&](std::uint64_t until) {
        // Needs until >= p, or the unsigned difference wraps; the checks on the head size and on
        // each member ensure it.
        const std::uint64_t n = until - p;
        if (n > gapsSize - g) {
            return false;
        }
        if (n != 0) {
            std::memcpy(pod + p, gaps + g, static_cast<std::size_t>(n));
        }
        g += n;
        return true;
    };
    for (const PodEntry& e : placed) {
        // Testing e.size against podSize first keeps podSize - e.size from wrapping.
        if (e.offset < p || e.size > podSize || e.offset > podSize - e.size || !fill(e.offset)) {
            return false;
        }
        p = e.offset + e.size;
    }
    if (!fill(podSize)) {
        return false;
    }
    // Left-over gap bytes also fail. By then the buffer has been written to, so after a false
    // result its content must not be used.
    return g == gapsSize;
}

std::string podEntryName(const std::uint8_t* data, std::size_t size, std::uint64_t index)
{
    std::string name;
    // Dividing avoids the overflow that 40 * index could have with a huge index. An index that
    // just passes may still start past the end; the loop then adds nothing.
    if (index > size / kPodEntrySize) {
        return name; // starts beyond the data
    }
    const std::uint64_t start = kPodHeaderSize + kPodEntrySize * index;
    for (std::uint64_t i = start; i < start + kPodNameSize && i < size && data[i] != 0; ++i) {
        name.push_back(static_cast<char>(data[i]));
    }
    return name;
}

std::string podEntryName(const Bytes& data, std::uint64_t index)
{
    return podEntryName(data.data(), data.size(), index);
}

} // namespace dova
