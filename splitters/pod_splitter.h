#pragma once

#include "format/pod_layout.h"
#include "splitters/pod_parts.h"
#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Splits a POD file into head, members and gaps; false (out untouched) when
// the directory does not pass parsePodDirectory.
bool splitPod(const std::uint8_t* data, std::size_t size, PodParts& out);
bool splitPod(const Bytes& data, PodParts& out);

// The file bytes again; empty when the parts are inconsistent (a member whose
// length differs from its directory size, a member outside the file or inside
// the head, overlapping members, or gap bytes that do not fill the rest).
Bytes rebuildPod(const PodParts& parts);

} // namespace dova
