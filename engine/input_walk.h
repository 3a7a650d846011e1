#pragma once

#include "engine/input_entry.h"
#include "util/log.h"

#include <string>
#include <vector>

namespace dova {

// Appends one entry per file below folder (any depth) and one per empty
// folder, stored under prefix. Every problem gets its own line; the ones that
// must fail the pack clear ok, and the walk goes on so that all are listed.
// Returns false only when folder itself cannot be listed.
bool walkFolder(const std::wstring& folder, const std::string& prefix, std::vector<InputEntry>& entries, Log& log,
                bool& ok);

} // namespace dova
