/*
 * Predicts from what followed similar bytes before. At each byte boundary update() derives a set
 * of context hashes from the last four bytes and gives them to one context map, which then feeds
 * the mixer on every bit. The hashes draw on two memories: the tables a_ to e_ keep the byte that
 * last followed a pattern, and lastSeen_ keeps the three newest bytes from the last time a field
 * had a given value. Text blocks replace the bit fields with character classes and set fewer
 * contexts.
 */
#include "paq/bit_field_indirect_model.h"

#include "paq/core/coder_tables.h"

namespace dova {

namespace {

// The later ranges catch what the earlier tests left over: a newline gives 4, '!' gives 5 and '_'
// gives 6. Results stay within 0 to 7 because update() indexes lastSeen_ with three bits.
std::uint32_t textClassOf(std::uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1;
    if (c >= '0' && c <= '9')
        return 2;
    if (c == 0x00 || c == 0x20)
        return 3;
    if (c < 0x20)
        return 4;
    if (c < 0x40)
        return 5;
    if (c < 0x80)
        return 6;
    return 7;
}

// Reads the entry under the current key, then stores c1 under the previous
// byte's key; both keys may be the same entry, so the read comes first.
std::uint32_t readThenRecord(TrackedArray<std::uint8_t>& table, std::uint32_t current, std::uint32_t previous,
                             std::uint32_t c1)
{
    const std::uint32_t v = table[current];
    table[previous] = static_cast<std::uint8_t>(c1);
    return v;
}

std::uint32_t topBits(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Three bits per byte make a 9-bit key: 0x41, 0x20 and 0xFF give 2 | 1 << 3 | 7 << 6 = 458.
    return (x >> 5) | (y >> 5) << 3 | (z >> 5) << 6;
}
std::uint32_t middleBits(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    return ((x >> 2) & 7) | ((y >> 2) & 7) << 3 | ((z >> 2) & 7) << 6;
}
std::uint32_t edgeBits(std::uint32_t x, std::uint32_t y)
{
    return (x & 3) | (x >> 6) << 2 | (y >> 6) << 4;
}

} // namespace

BitFieldIndirectModel::BitFieldIndirectModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), map_(state, sizeBytes, kContexts, 64)
{
    // Each table covers the full range of its key: 9 bits for a_ and b_, 6 for c_, one byte for d_
    // and two for e_.
    a_.create(512, &state.tracker);
    b_.create(512, &state.tracker);
    c_.create(64, &state.tracker);
    d_.create(256, &state.tracker);
    e_.create(65536, &state.tracker);
}

void BitFieldIndirectModel::set(std::uint64_t hash)
{
    map_.set(0, hash);
    ++contextCount_;
}

void BitFieldIndirectModel::update()
{
    contextCount_ = 0;
    const std::uint32_t c4 = state_.c4;
    const std::uint32_t c1 = c4 & 0xFF, c2 = (c4 >> 8) & 0xFF, c3 = (c4 >> 16) & 0xFF, c4top = c4 >> 24;
    const bool text = isTextBlock(state_.blockType);

    std::uint32_t words[3] = {};
    int groups;
    std::uint64_t base;
    if (!text) {
        const std::uint32_t a = readThenRecord(a_, topBits(c1, c2, c3), topBits(c2, c3, c4top), c1);
        const std::uint32_t b = readThenRecord(b_, middleBits(c1, c2, c3), middleBits(c2, c3, c4top), c1);
        const std::uint32_t c = readThenRecord(c_, edgeBits(c1, c2), edgeBits(c2, c3), c1);
        // The first hash argument numbers the context, so equal values in different contexts stay
        // distinct. This loop uses 1 to 12, the hashes after it 13 to 15.
        std::uint64_t k = 1;
        for (std::uint32_t v : {a, b, c}) {
            set(hashValues(k, v));
            set(hashValues(k + 1, v | c1 << 8));
            set(hashValues(k + 2, v | c2 << 16));
            set(hashValues(k + 3, v | c3 << 24));
            k += 4;
        }
        const std::uint32_t d = readThenRecord(d_, c1, c2, c1);
        const std::uint32_t e = readThenRecord(e_, c2 << 8 | c1, c3 << 8 | c2, c1);
        set(hashValues(13, d | c3 << 24));
        set(hashValues(14, e | c3 << 24));
        set(hashValues(15, e | c2 << 16));
        // Each word holds one 3-bit field of the three newest bytes, one field per byte: the top,
        // middle and low bits.
        words[0] = (c4 >> 5) & 0x070707;
        words[1] = (c4 >> 2) & 0x070707;
        words[2] = c4 & 0x070707;
        groups = 3;
        base = 15;
    } else {
        classHistory_ = classHistory_ << 8 | textClassOf(c1);
        const std::uint32_t d = readThenRecord(d_, c1, c2, c1);
        const std::uint32_t e = readThenRecord(e_, c2 << 8 | c1, c3 << 8 | c2, c1);
        set(hashValues(1, d | (c4 & 0xFFFFFF) << 8));
        set(hashValues(2, e | (c4 & 0xFFFFFF) << 8));
        words[0] = classHistory_;
        groups = 1;
        base = 2;
    }

    // The slot is chosen by the field of the second newest byte, so its entry includes the byte
    // that followed. Writing comes before the loop below, which therefore sees the current bytes
    // too.
    for (int g = 0; g < groups; ++g)
        lastSeen_[8 * g + ((words[g] >> 8) & 7)] = c4 & 0xFFFFFF;
    // Eight slots per group with three contexts each: 15 + 72 gives kContexts, and for text 2 + 24
    // gives kTextContexts. A change here must keep those constants in step.
    for (int j = 0; j < 8 * groups; ++j) {
        const std::uint32_t r = lastSeen_[j];
        const std::uint32_t w = words[j / 8];
        const std::uint64_t n = base + 3 * static_cast<std::uint64_t>(j);
        set(hashValues(n + 1, r));
        set(hashValues(n + 2, w, r & 0xFFFF));
        set(hashValues(n + 3, (w & 7) << 8 | (r & 0xFF00FF)));
    }
}

void BitFieldIndirectModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0)
        update();
    map_.mix(m);
}

} // namespace dova
