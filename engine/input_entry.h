#pragma once

#include <cstdint>
#include <string>

namespace dova {

enum class InputKind : std::uint8_t {
    File,
    Folder,  // an empty folder
};

// One file or empty folder to be stored.
struct InputEntry {
    std::string name;         // stored name: UTF-8, "/" between components
    std::wstring path;        // where to read it; made long each time it is opened
    InputKind kind = InputKind::File;
};

} // namespace dova
