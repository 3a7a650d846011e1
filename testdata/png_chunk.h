#pragma once

#include "util/bytes.h"

namespace dova {

namespace testsupport {

// Appends one PNG chunk: length, type, data and its CRC.
void appendPngChunk(Bytes& out, const char* type, const Bytes& data);

} // namespace testsupport

} // namespace dova
