/*
 * Refuses all work: encode leaves an empty payload, whatever out held before, and decode reports
 * failure.
 */
#include "coders/declining_backend.h"

namespace dova {

void DecliningBackend::encode(Bytes& out, const Bytes&, const std::vector<StreamSegment>&, unsigned)
{
    out.clear();
}

bool DecliningBackend::decode(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&)
{
    return false;
}

} // namespace dova
