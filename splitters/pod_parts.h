#pragma once

#include "util/bytes.h"

#include <cstdint>
#include <vector>

namespace dova {

// The split form of one POD archive: its head (header and directory), one
// byte vector per directory entry in directory order (empty for size 0), the
// bytes after the head that no member covers, in file order, and the size.
struct PodParts {
    Bytes head;
    std::vector<Bytes> members;
    Bytes gaps;
    std::uint64_t size = 0;
};

} // namespace dova
