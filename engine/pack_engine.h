#pragma once

#include "engine/dova.h"
#include "engine/input_entry.h"
#include "format/stream_ids.h"
#include "util/log.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Packs sorted entries into one verified archive at archivePath.
// Ok; Failed (one line logged, nothing left behind); NoPng: Best mode found
// no PNG pixel stream (noPng set, nothing logged or written).
PackResult packEntries(const std::vector<InputEntry>& entries, const std::wstring& archivePath, PackMode mode,
                       Log& log, bool& noPng);

// Whether a layout with these stream sizes and this raw catalog size stays
// within what the archive reader accepts, so a pack that could only fail its
// own verification is refused before any coding.
bool fitsReaderLimits(const std::array<std::uint64_t, kStreamCount>& streamSizes, std::uint64_t catalogRawSize);

// Whether a candidate archive replaces the current choice: the shorter wins;
// on equal size the Normal-mode layout's wins unless its coder class is
// higher, and the plain layout's only over an archive that uses a Best coder.
bool replacesChoice(const std::vector<std::uint8_t>& candidate, const std::vector<std::uint8_t>& current,
                    bool plainLayout);
// The same rule on archive sizes and coder classes alone.
bool replacesChoice(std::uint64_t candidateSize, std::uint8_t candidateClass, std::uint64_t currentSize,
                    std::uint8_t currentClass, bool plainLayout);

// The line of a pack refused by fitsReaderLimits.
inline constexpr const wchar_t* kMsgInputTooLarge =
    L"The input is too large for one archive (at most 2 GiB of one kind of data, 8 GiB in all, and 256 MiB of "
    L"file records).";

} // namespace dova
