#pragma once

#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// A POD file: u32 member count n, an 80-byte comment, then n directory
// entries of 40 bytes (32-byte name, u32 size, u32 offset from the file
// start); member data lies anywhere after the head, in any order.
inline constexpr std::uint64_t kPodHeaderSize = 84;
inline constexpr std::uint64_t kPodEntrySize = 40;
inline constexpr std::uint64_t kPodNameSize = 32;
// More directory entries than this are never split, and a reader refuses them.
inline constexpr std::uint64_t kMaxPodEntries = 1000000;
// Largest POD that is split, and that a reader accepts.
inline constexpr std::uint64_t kMaxPodSize = 4294967296ull;

// One directory entry as the parser lists it.
struct PodEntry {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t index = 0;
};

struct PodDirectory {
    std::vector<PodEntry> entries; // every entry, in directory order
    std::vector<PodEntry> placed;  // the entries of non-zero size, by offset
    std::uint64_t headSize = 0;    // 84 + 40 n
};

// 84 + 40 * count, in 64 bits.
std::uint64_t podHeadSize(std::uint64_t memberCount);

// Checks the directory of a whole POD file: the head and every entry lie
// inside the file, no member of non-zero size starts inside the head, and
// members do not overlap (they may touch).
bool parsePodDirectory(const std::uint8_t* data, std::size_t size, PodDirectory& out);

// The name of directory entry i: the bytes at 84 + 40 i up to the first NUL,
// at most 32. `data` is the POD file or its head; the part of the name that
// lies beyond the data is left out.
std::string podEntryName(const std::uint8_t* data, std::size_t size, std::uint64_t index);
std::string podEntryName(const Bytes& data, std::uint64_t index);

// The consistency check of an archive's POD record, on the values the record
// declares and its head slice (headSize bytes; nothing is read from it before
// headSize and memberCount are found to agree): the POD size is at most 4 GiB; the member
// count at most 1,000,000; the head size 84 + 40 x the count; the head's first
// u32 the count; every non-empty member after the head and inside the POD;
// no two overlap; and gapsSize is exactly what neither head nor members
// cover. Fills the directory (entries and placements) for the rebuild.
bool checkPodRecord(const std::uint8_t* head, std::uint64_t headSize, std::uint32_t memberCount,
                    std::uint64_t podSize, std::uint64_t gapsSize, PodDirectory& out);

// Writes the gap bytes into a POD buffer of podSize bytes: every range that
// neither the head nor a placed member covers, from low to high offsets.
// False unless the gaps fill those ranges exactly. `placed` must be sorted
// by offset and lie inside the buffer after the head without overlapping, as
// checkPodRecord and parsePodDirectory guarantee.
bool placePodGaps(std::uint8_t* pod, std::uint64_t podSize, std::uint64_t headSize,
                  const std::vector<PodEntry>& placed, const std::uint8_t* gaps, std::uint64_t gapsSize);

} // namespace dova
