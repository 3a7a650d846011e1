#pragma once

#include <cstddef>

namespace dova {

// Descriptors (POSIX) or handles (Windows) this process holds open now.
std::size_t openHandleCount();

} // namespace dova
