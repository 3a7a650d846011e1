/*
 * Builds deterministic test pixels and prints bytes as hex. makeImage walks rows, pixels and
 * channels and asks sample for each byte, passing one Generator along, so the bytes depend on the
 * seed and on the order of the calls. perturb starts a generator of its own to change selected
 * pixels of a copy.
 */
#include "img_test_images.h"

#include "util/sha256.h"

#include <cstdio>

namespace dova::imgtest {

namespace {

struct Generator {
    std::uint32_t state;
    std::uint32_t next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which gives the same sequence on every platform.
        // The low 8 bits are dropped because they repeat after short periods.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

std::uint8_t sample(Pattern pattern, std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t height,
                    Generator& random)
{
    switch (pattern) {
    case Pattern::Noise:
        return static_cast<std::uint8_t>(random.next());
    case Pattern::Gradient:
        return static_cast<std::uint8_t>(x * (c + 1) + 2 * y + (random.next() % 3));
    case Pattern::Flat:
        return static_cast<std::uint8_t>(c == 3 ? 255 : 40 + 30 * c + ((x / 16 + y / 16) % 2) * 50);
    case Pattern::Mixed:
    default: {
        // With a height of 9, rows 0 to 2 are gradient, 3 to 5 flat and 6 to 8 noise. The
        // recursive call never receives Mixed, so it goes one level deep.
        const std::uint32_t band = y * 3 / (height == 0 ? 1 : height);
        return sample(band == 0 ? Pattern::Gradient : band == 1 ? Pattern::Flat : Pattern::Noise, x, y, c, height,
                      random);
    }
    }
}

} // namespace

Bytes makeImage(std::uint32_t width, std::uint32_t height, std::uint8_t channels, Pattern pattern,
                std::uint32_t seed)
{
    Bytes pixels(static_cast<std::size_t>(width) * height * channels);
    Generator random{seed};
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                pixels[at++] = sample(pattern, x, y, c, height, random);
            }
        }
    }
    return pixels;
}

Bytes perturb(const Bytes& image, std::uint8_t channels, std::uint32_t every, std::uint32_t seed)
{
    Bytes copy = image;
    Generator random{seed};
    for (std::size_t p = 0; p * channels < copy.size(); p += every) {
        // Adding 1 to 200 modulo 256 can never give the old value back, so each chosen pixel
        // really differs, in its first channel.
        copy[p * channels] = static_cast<std::uint8_t>(copy[p * channels] + 1 + random.next() % 200);
    }
    return copy;
}

std::string hexDigest(const Bytes& data)
{
    const Digest digest = sha256(data);
    return hex(Bytes(digest.begin(), digest.end()));
}

std::string hex(const Bytes& data)
{
    std::string out;
    char digits[3];
    for (std::uint8_t byte : data) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        out += digits;
    }
    return out;
}

} // namespace dova::imgtest
