#include "tests/paq/paq_test_data.h"

#include "util/sha256.h"

#include <cstdio>

namespace dova {
namespace {

// splitmix64: every output bit is well mixed, so "random" content is
// incompressible.
struct Lcg {
    std::uint64_t s;
    std::uint32_t next()
    {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 8);
    }
};

const char* kWords[] = {"the", "archive", "stream", "texture", "model", "player", "kings", "rockfield", "of", "and",
                        "a", "to", "is", "packs", "file", "byte", "unpacks", "game", "data", "with"};

}  // namespace

const char* paqContentName(PaqContent c)
{
    switch (c) {
    case PaqContent::Zeros: return "zeros";
    case PaqContent::Random: return "random";
    case PaqContent::Text: return "text";
    case PaqContent::Csv: return "csv";
    case PaqContent::Gradient: return "gradient";
    case PaqContent::Noise: return "noise";
    case PaqContent::Photo: return "photo";
    }
    return "?";
}

std::vector<std::uint8_t> makePaqContent(PaqContent content, std::uint64_t length, std::uint32_t width, std::uint32_t seed)
{
    std::vector<std::uint8_t> out;
    out.reserve(length);
    Lcg r{seed * 2654435761u + 12345};
    if (width == 0) width = 1;
    switch (content) {
    case PaqContent::Zeros: out.assign(length, 0); break;
    case PaqContent::Random:
        while (out.size() < length) out.push_back(static_cast<std::uint8_t>(r.next()));
        break;
    case PaqContent::Text:
        while (out.size() < length) {
            std::string w = kWords[r.next() % 20];
            if (r.next() % 9 == 0) w[0] = static_cast<char>(w[0] - 32);
            w += r.next() % 11 == 0 ? ".\n" : " ";
            for (char ch : w)
                if (out.size() < length) out.push_back(static_cast<std::uint8_t>(ch));
        }
        break;
    case PaqContent::Csv: {
        std::uint32_t id = 1000;
        while (out.size() < length) {
            char line[96];
            int n = std::snprintf(line, sizeof line, "%u,%s,%u.%02u,%d\n", id++, kWords[r.next() % 20], r.next() % 500, r.next() % 100,
                                  static_cast<int>(r.next() % 3) - 1);
            for (int i = 0; i < n && out.size() < length; ++i) out.push_back(static_cast<std::uint8_t>(line[i]));
        }
        break;
    }
    case PaqContent::Gradient:
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            out.push_back(static_cast<std::uint8_t>(x * 3 + y * 2 + (seed & 7)));
        }
        break;
    case PaqContent::Noise:
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            out.push_back(static_cast<std::uint8_t>(x + y + r.next() % 24));
        }
        break;
    case PaqContent::Photo:
        // Smooth shapes with soft noise: a neighbour predicts each byte well.
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t x = i % width, y = i / width;
            std::uint32_t v = static_cast<std::uint32_t>((x * x / 7 + y * 5 + (x ^ y) / 3) % 200);
            out.push_back(static_cast<std::uint8_t>(v + r.next() % 6));
        }
        break;
    }
    return out;
}

PaqCase makePaqCase(std::string name, int level, const std::vector<std::pair<PaqSegment, PaqContent>>& parts, std::uint32_t seed)
{
    PaqCase c;
    c.name = std::move(name);
    c.level = level;
    for (const auto& [segment, content] : parts) {
        c.segments.push_back(segment);
        auto bytes = makePaqContent(content, segment.length, segment.width, seed++);
        c.data.insert(c.data.end(), bytes.begin(), bytes.end());
    }
    return c;
}

std::vector<PaqCase> paqManifestCases()
{
    std::vector<PaqCase> cases;
    const PaqSegment plain{0, 0, 6000}, text{1, 0, 6000}, palette{2, 97, 97 * 40}, grey{3, 101, 101 * 40}, rgb{4, 3 * 33, 3 * 33 * 40},
        rgba{5, 4 * 31, 4 * 31 * 40};
    for (int level = 1; level <= 4; ++level) {
        std::string l = "L" + std::to_string(level) + "-";
        cases.push_back(makePaqCase(l + "plain-csv", level, {{plain, PaqContent::Csv}}));
        cases.push_back(makePaqCase(l + "text", level, {{text, PaqContent::Text}}));
        cases.push_back(makePaqCase(l + "palette", level, {{palette, PaqContent::Noise}}));
        cases.push_back(makePaqCase(l + "grey", level, {{grey, PaqContent::Photo}}));
        cases.push_back(makePaqCase(l + "rgb", level, {{rgb, PaqContent::Gradient}}));
        cases.push_back(makePaqCase(l + "rgba", level, {{rgba, PaqContent::Photo}}));
    }
    cases.push_back(makePaqCase("L1-mixed", 1,
                                {{PaqSegment{1, 0, 3000}, PaqContent::Text},
                                 {PaqSegment{4, 3 * 21, 3 * 21 * 20}, PaqContent::Photo},
                                 {PaqSegment{0, 0, 2000}, PaqContent::Random},
                                 {PaqSegment{3, 50, 50 * 20}, PaqContent::Gradient}}));
    return cases;
}

std::string hexDigest(const std::vector<std::uint8_t>& bytes)
{
    Digest d = sha256(bytes.data(), bytes.size());
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace dova
