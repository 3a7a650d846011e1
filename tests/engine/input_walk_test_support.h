#pragma once

#include "engine/input_walk.h"

#include "support/recording_log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dova {

namespace inputwalktest {

// What one walkFolder call gave, entries sorted by name and lines sorted.
struct Walk {
    bool result = false;
    bool ok = true;
    std::vector<InputEntry> entries;
    std::vector<std::wstring> lines;
};

inline Walk walk(const std::wstring& folder, const std::string& prefix)
{
    Walk w;
    testsupport::RecordingLog log;
    w.result = walkFolder(folder, prefix, w.entries, log, w.ok);
    w.lines = log.lines();
    std::sort(w.entries.begin(), w.entries.end(),
              [](const InputEntry& a, const InputEntry& b) { return a.name < b.name; });
    std::sort(w.lines.begin(), w.lines.end());
    return w;
}

// A one-byte file.
inline void touch(const std::filesystem::path& path)
{
    std::ofstream(path) << "x";
}

} // namespace inputwalktest

} // namespace dova
