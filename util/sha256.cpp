#include "util/sha256.h"

#include <algorithm>
#include <cstring>

namespace dova {

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t rotr(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBigEndian(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// One round with the working variables renamed instead of shifted: the
// caller rotates the argument order, so no register moves are needed. The
// big sigmas are written as nested rotations, which need one copy of the
// operand instead of three.
inline void sha256Round(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                        std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw,
                        std::uint32_t& bc)
{
    h += rotr(rotr(rotr(e, 14) ^ e, 5) ^ e, 6) + (g ^ (e & (f ^ g))) + kw;
    d += h;
    // maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)); this round's b ^ c is the
    // previous round's a ^ b, so c itself is not needed.
    std::uint32_t ab = a ^ b;
    h += rotr(rotr(rotr(a, 9) ^ a, 11) ^ a, 2) + (b ^ (ab & bc));
    bc = ab;
}

// The schedule keeps only the last 16 words: word j of a group of sixteen
// replaces the word sixteen rounds older in the same slot.
inline std::uint32_t nextWord(std::uint32_t w[16], int j)
{
    std::uint32_t w15 = w[(j + 1) & 15];
    std::uint32_t w2 = w[(j + 14) & 15];
    std::uint32_t s0 = rotr(rotr(w15, 11) ^ w15, 7) ^ (w15 >> 3);
    std::uint32_t s1 = rotr(rotr(w2, 2) ^ w2, 17) ^ (w2 >> 10);
    w[j] += s0 + w[(j + 9) & 15] + s1;
    return w[j];
}

// Sixteen rounds from round i on; WORD(j) gives the schedule word of round
// i + j. Each round steps the variable order around by one.
#define SHA256_ROUND(j, a, b, c, d, e, f, g, h) sha256Round(a, b, d, e, f, g, h, kRoundConstants[i + (j)] + WORD(j), bc)
#define SHA256_SIXTEEN_ROUNDS()                 \
    SHA256_ROUND(0, a, b, c, d, e, f, g, h);    \
    SHA256_ROUND(1, h, a, b, c, d, e, f, g);    \
    SHA256_ROUND(2, g, h, a, b, c, d, e, f);    \
    SHA256_ROUND(3, f, g, h, a, b, c, d, e);    \
    SHA256_ROUND(4, e, f, g, h, a, b, c, d);    \
    SHA256_ROUND(5, d, e, f, g, h, a, b, c);    \
    SHA256_ROUND(6, c, d, e, f, g, h, a, b);    \
    SHA256_ROUND(7, b, c, d, e, f, g, h, a);    \
    SHA256_ROUND(8, a, b, c, d, e, f, g, h);    \
    SHA256_ROUND(9, h, a, b, c, d, e, f, g);    \
    SHA256_ROUND(10, g, h, a, b, c, d, e, f);   \
    SHA256_ROUND(11, f, g, h, a, b, c, d, e);   \
    SHA256_ROUND(12, e, f, g, h, a, b, c, d);   \
    SHA256_ROUND(13, d, e, f, g, h, a, b, c);   \
    SHA256_ROUND(14, c, d, e, f, g, h, a, b);   \
    SHA256_ROUND(15, b, c, d, e, f, g, h, a)

void sha256Blocks(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[16];
        std::uint32_t bc = b ^ c;
        {
            const int i = 0;
#define WORD(j) (w[j] = loadBigEndian(data + 4 * (j)))
            SHA256_SIXTEEN_ROUNDS();
#undef WORD
        }
#define WORD(j) nextWord(w, j)
        for (int i = 16; i < 64; i += 16) {
            SHA256_SIXTEEN_ROUNDS();
        }
#undef WORD
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

#undef SHA256_SIXTEEN_ROUNDS
#undef SHA256_ROUND

} // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}
{
}

void Sha256::update(const std::uint8_t* data, std::size_t length)
{
    totalLength_ += length;
    if (pendingLength_ > 0) {
        std::size_t take = std::min(length, sizeof pending_ - pendingLength_);
        std::memcpy(pending_ + pendingLength_, data, take);
        pendingLength_ += take;
        data += take;
        length -= take;
        if (pendingLength_ < sizeof pending_) {
            return;
        }
        sha256Blocks(state_, pending_, 1);
        pendingLength_ = 0;
    }
    sha256Blocks(state_, data, length / 64);
    pendingLength_ = length % 64;
    if (pendingLength_ > 0) {
        std::memcpy(pending_, data + length - pendingLength_, pendingLength_);
    }
}

Digest Sha256::finish()
{
    // The tail, the 0x80 marker and the bit length fit in one block when the
    // tail has at most 55 bytes, else in two.
    std::uint8_t tail[128] = {};
    if (pendingLength_ > 0) {
        std::memcpy(tail, pending_, pendingLength_);
    }
    tail[pendingLength_] = 0x80;
    std::size_t finalLength = pendingLength_ > 55 ? 128 : 64;
    std::uint64_t bits = totalLength_ * 8;
    for (int i = 0; i < 8; ++i) {
        tail[finalLength - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    sha256Blocks(state_, tail, finalLength / 64);

    Digest digest;
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    return digest;
}

Digest sha256(const std::uint8_t* data, std::size_t length)
{
    Sha256 hasher;
    hasher.update(data, length);
    return hasher.finish();
}

Digest sha256(const Bytes& data)
{
    return sha256(data.data(), data.size());
}

} // namespace dova
