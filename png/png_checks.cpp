#include "png/png_checks.h"

namespace dova {

// PNG re-encoding is not built yet: no PNG is accepted for the filtered form,
// so the classifier keeps every PNG whole and these refuse everything.

bool toFilteredPng(const PngParts&, PngParts&)
{
    return false;
}

bool checkPngHeader(std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t,
                    std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                    std::uint64_t* impliedSize)
{
    if (impliedSize)
        *impliedSize = 0;
    return false;
}

bool fitsPngChildCeiling(const PngParts&, std::uint64_t)
{
    return false;
}

} // namespace dova
