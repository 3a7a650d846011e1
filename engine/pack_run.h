#pragma once

#include "engine/dova.h"
#include "engine/input_entry.h"
#include "util/log.h"

#include <string>
#include <vector>

namespace dova {

// One pack run over sorted entries (see packEntries): checks, reads, splits,
// codes, chooses, writes, verifies and renames, each a phase of its own.
PackResult runPack(const std::vector<InputEntry>& entries, const std::wstring& archivePath, PackMode mode, Log& log,
                   bool& noPng);

} // namespace dova
