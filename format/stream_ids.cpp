/*
 * Looks up a stream's name in a table indexed by its id, so the names must stay in StreamId order.
 */
#include "format/stream_ids.h"

#include <array>

namespace dova {

std::string streamName(std::uint8_t id)
{
    static constexpr std::array<const char*, kStreamCount> names = {
        "Meta",     "Text",     "Other",    "PodMeta",    "PngSkeleton", "PngFilters",
        "PngRecipe", "PngPix8", "PngPix24", "PngPix32",   "TgaPix",      "BinRaw",
        "BinOps",   "BinVerts", "BinNormals", "BinUvs",   "BinFaces",    "BinOther",
    };
    // The id may be any byte, but the table ends at 17.
    if (id >= names.size())
        return "?";
    return names[id];
}

} // namespace dova
