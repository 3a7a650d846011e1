#pragma once

#include "png/png_parts.h"

namespace dova {

// The PNG file the parts rebuild, empty on any failure.
Bytes joinPng(const PngParts& parts);
// joinPng; any exception gives an empty result.
Bytes tryJoinPng(const PngParts& parts);
// joinPng; running out of memory passes on (std::bad_alloc), any other
// exception gives an empty result. For the worker child, which must tell
// the parent that memory ran out rather than that the parts are damaged.
Bytes joinPngPassingOom(const PngParts& parts);

// joinDeflate where a processor fault inside it could be caught. The child
// process is the guard here: a fault ends the child, not the program.
bool joinDeflateGuarded(Bytes& deflate, const Bytes& recipe, const Bytes& plain);

} // namespace dova
