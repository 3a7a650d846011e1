/*
 * Takes a POD archive apart into head, members and gap bytes, and puts it together again. Both
 * directions get their entries from a checked directory: entries ties a member to its slot, placed
 * gives the order in the file. Offsets are not stored apart, as the rebuild reads them from the
 * head again.
 */
#include "splitters/pod_splitter.h"

#include "util/byte_order.h"

#include <algorithm>
#include <cstring>

namespace dova {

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
    // With a 100-byte head and one 30-byte member at 120 in a 200-byte file, the gaps are 20 + 50
    // = 70 bytes.
    parts.gaps.reserve(static_cast<std::size_t>(size - dir.headSize - memberBytes));
    std::uint64_t p = dir.headSize;
    // Needs placed in rising offset order without overlap, since p only moves forward.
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

Bytes rebuildPod(const PodParts& parts)
{
    const Bytes& head = parts.head;
    if (head.size() < kPodHeaderSize) {
        return {};
    }
    const std::uint32_t count = loadLittleEndian32(head.data());
    PodDirectory dir;
    // Runs before parts.size is used to allocate, and fills dir.
    if (!checkPodRecord(head.data(), head.size(), count, parts.size, parts.gaps.size(), dir) ||
        parts.members.size() != count) {
        return {};
    }
    // The copy below takes e.size bytes from each member, so the lengths must agree first.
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

} // namespace dova
