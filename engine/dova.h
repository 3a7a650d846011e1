#pragma once

#include "format/pack_mode.h"
#include "util/log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

enum class PackResult : std::uint8_t {
    Ok = 0,
    Failed = 1,  // one line logged, nothing left behind
    NoPng = 2,   // Best mode found no PNG pixel stream (packEntries only; nothing logged or written)
};

enum class UnpackResult : std::uint8_t {
    Ok = 0,
    Failed = 1,
};

// A pack writes "<archive>.tmp" and renames it when verified; an unpack
// writes "<outputFolder>.partial" and renames it when every file is in place.
inline constexpr const wchar_t* kPackTempSuffix = L".tmp";
inline constexpr const wchar_t* kUnpackPartialSuffix = L".partial";

// Pack entry: input files and folders into one verified archive at
// archivePath (its final name). Ok or Failed; the failure text is the last
// line that went through the log.
PackResult packArchive(const std::vector<std::wstring>& inputs, const std::wstring& archivePath, PackMode mode,
                       Log& log);

// Unpack entry: the archive into outputFolder (which must not exist), through
// "<outputFolder>.partial".
UnpackResult unpackArchive(const std::wstring& archivePath, const std::wstring& outputFolder, Log& log);

} // namespace dova
