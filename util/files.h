#pragma once

#include "util/bytes.h"

#include <cstdint>
#include <string>

namespace dova {

// Whole-file read and write; callers pass the long form of the path.
bool readWholeFile(const std::wstring& path, Bytes& out);
bool writeWholeFile(const std::wstring& path, const Bytes& bytes);

enum class NewFileProbe : std::uint8_t {
    Fits,      // a new file could be made there (and was removed again)
    InTheWay,  // something is at the path
    Refused,   // the folder takes no new file (read-only, missing, denied)
};

// Makes a new empty file at path and removes it again.
NewFileProbe probeNewFile(const std::wstring& path);

} // namespace dova
