#pragma once

#include <cstdint>
#include <string>

namespace dova {

// One file or empty folder to be stored.
struct InputEntry {
    std::string name;         // stored name: UTF-8, "/" between components
    std::wstring path;        // where to read it; made long each time it is opened
    std::uint8_t isFolder = 0; // 1: an empty folder; 0: a file
};

} // namespace dova
