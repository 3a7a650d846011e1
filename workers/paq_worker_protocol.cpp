/*
 * Packs and unpacks the PAQ request header field by field at fixed offsets, so that the padding of
 * the struct never reaches the pipe.
 */
#include "workers/paq_worker_protocol.h"

#include "util/byte_order.h"

namespace dova {

void writePaqRequestHeader(std::uint8_t* out, const PaqRequestHeader& header)
{
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<std::uint8_t>(header.magic >> (8 * k));
        // The count takes bytes 6 to 9, lowest first: 258 is written as 2, 1, 0, 0.
        out[6 + k] = static_cast<std::uint8_t>(header.count >> (8 * k));
    }
    out[4] = header.mode;
    out[5] = header.level;
    storeLittleEndian64(out + 10, header.total);
}

PaqRequestHeader readPaqRequestHeader(const std::uint8_t* in)
{
    PaqRequestHeader header;
    header.magic = loadLittleEndian32(in);
    header.mode = in[4];
    header.level = in[5];
    header.count = loadLittleEndian32(in + 6);
    header.total = loadLittleEndian64(in + 10);
    return header;
}

} // namespace dova
