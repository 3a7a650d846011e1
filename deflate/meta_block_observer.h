#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace dova {

// Sees each meta block as a driver hands it out: its index, its plain data
// (history first) and the history's length. Tests use it to check what each
// meta block is given; the drivers never need one.
using MetaBlockObserver =
    std::function<void(std::uint32_t index, const std::vector<std::uint8_t>& plain, std::uint64_t prefixSize)>;

} // namespace dova
