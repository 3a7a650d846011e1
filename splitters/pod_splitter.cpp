#include "splitters/pod_splitter.h"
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
    std::sort(placed.begin(), placed.end(), [](const PodEntry& a, const PodEntry& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
    });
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
    if (count > kMaxPodEntries || size < headSize) {
        return false;
    }
    PodDirectory dir;
    dir.headSize = headSize;
    readEntries(data, count, dir.entries);
    for (const PodEntry& e : dir.entries) {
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

bool splitPod(const std::uint8_t* data, std::size_t size, PodParts& out)
{
    PodDirectory dir;
    if (!parsePodDirectory(data, size, dir)) {
        return false;
    }
    PodParts parts;
    parts.head.assign(data, data + dir.headSize);
    parts.members.resize(dir.entries.size());
    std::uint64_t memberBytes = 0;
    for (const PodEntry& e : dir.entries) {
        if (e.size != 0) {
            parts.members[e.index].assign(data + e.offset, data + e.offset + e.size);
            memberBytes += e.size;
        }
    }
    parts.gaps.reserve(static_cast<std::size_t>(size - dir.headSize - memberBytes));
    std::uint64_t p = dir.headSize;
    for (const PodEntry& e : dir.placed) {
        parts.gaps.insert(parts.gaps.end(), data + p, data + e.offset);
        p = e.offset + e.size;
    }
    parts.gaps.insert(parts.gaps.end(), data + p, data + size);
    parts.size = size;
    out = std::move(parts);
    return true;
}

bool splitPod(const Bytes& data, PodParts& out)
{
    return splitPod(data.data(), data.size(), out);
}

bool checkPodRecord(const std::uint8_t* head, std::uint64_t headSize, std::uint32_t memberCount,
                    std::uint64_t podSize, std::uint64_t gapsSize, PodDirectory& out)
{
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
    std::uint64_t p = headSize;
    std::uint64_t g = 0;
    auto fill = [&](std::uint64_t until) {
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
        if (e.offset < p || e.size > podSize || e.offset > podSize - e.size || !fill(e.offset)) {
            return false;
        }
        p = e.offset + e.size;
    }
    if (!fill(podSize)) {
        return false;
    }
    return g == gapsSize;
}

Bytes rebuildPod(const PodParts& parts)
{
    const Bytes& head = parts.head;
    if (head.size() < kPodHeaderSize) {
        return {};
    }
    const std::uint32_t count = loadLittleEndian32(head.data());
    PodDirectory dir;
    if (!checkPodRecord(head.data(), head.size(), count, parts.size, parts.gaps.size(), dir) ||
        parts.members.size() != count) {
        return {};
    }
    for (const PodEntry& e : dir.entries) {
        if (parts.members[e.index].size() != e.size) {
            return {};
        }
    }
    Bytes out(static_cast<std::size_t>(parts.size));
    std::memcpy(out.data(), head.data(), head.size());
    for (const PodEntry& e : dir.placed) {
        std::memcpy(out.data() + e.offset, parts.members[e.index].data(), static_cast<std::size_t>(e.size));
    }
    if (!placePodGaps(out.data(), parts.size, dir.headSize, dir.placed, parts.gaps.data(), parts.gaps.size())) {
        return {};
    }
    return out;
}

std::string podEntryName(const std::uint8_t* data, std::size_t size, std::uint64_t index)
{
    std::string name;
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
