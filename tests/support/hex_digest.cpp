/*
 * Spells each hash byte as two digits, high half first, so 0x3A becomes "3a" and leading zeros
 * stay.
 */
#include "hex_digest.h"

#include "util/sha256.h"

namespace dova {

namespace testsupport {

std::string hexDigest(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : sha256(bytes)) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

} // namespace testsupport

} // namespace dova
