#pragma once

#include "util/bytes.h"

#include <string>

namespace dova {

namespace testsupport {

// The SHA-256 of bytes as 64 lower-case hexadecimal digits: the form the
// manifests of pinned coder outputs keep.
std::string hexDigest(const Bytes& bytes);

} // namespace testsupport

} // namespace dova
