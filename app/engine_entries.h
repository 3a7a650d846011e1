#pragma once

#include "engine/dova.h"
#include "util/log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// The job steps reach the engine through this pair, so tests can put a fake
// engine in its place.
struct EngineEntries {
    PackResult (*pack)(const std::vector<std::wstring>& inputs, const std::wstring& archivePath, PackMode mode,
                       Log& log);
    UnpackResult (*unpack)(const std::wstring& archivePath, const std::wstring& outputFolder, Log& log);
};

EngineEntries engineEntries();
// Installs other entries; returns the previous pair.
EngineEntries setEngineEntries(const EngineEntries& entries);
// The engine's own entries.
EngineEntries realEngineEntries();

} // namespace dova
