#pragma once

#include "util/log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Pack entry: input files and folders into one verified archive at
// archivePath (its final name). mode: 1 Normal, 2 Best. 0 on success, 1 on
// failure; the failure text is the last line that went through the log.
int packArchive(const std::vector<std::wstring>& inputs, const std::wstring& archivePath, std::uint8_t mode, Log& log);

// Unpack entry: the archive into outputFolder (which must not exist), through
// "<outputFolder>.partial". 0 on success, 1 on failure.
int unpackArchive(const std::wstring& archivePath, const std::wstring& outputFolder, Log& log);

} // namespace dova
