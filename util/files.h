#pragma once

#include "util/bytes.h"

#include <string>

namespace dova {

// Whole-file read and write; callers pass the long form of the path.
bool readWholeFile(const std::wstring& path, Bytes& out);
bool writeWholeFile(const std::wstring& path, const Bytes& bytes);

} // namespace dova
