// Fuzz entry of the coder's decoder. An input is: a level byte (taken mod 4,
// plus 1), a segment count byte (mod 4, plus 1), per segment a kind byte
// (mod 6), a u16 row width and a u16 length, then the coded bytes.
// Coded data are untrusted and carry no check: the decode must always end,
// give exactly the requested length, never touch memory outside its buffers
// and hold the same tracked tables as any other decode of that request.
//
// Built with libFuzzer (-DDOVA_LIBFUZZER) it is a fuzz target. Otherwise its
// main replays seeds made in code: coded streams of every kind and level,
// flipped, truncated and extended.
#include "paq/paq_request.h"
#include "tests/paq/parallel_cases.h"
#include "tests/paq/paq_test_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace dova;
using Bytes = std::vector<std::uint8_t>;

// Tracked peak of a decode, per level, kinds and widths: memory must not
// depend on the coded bytes.
std::map<std::string, std::uint64_t> referencePeaks;
std::mutex referencePeaksLock;

void runOne(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return;
    int level = data[0] % 4 + 1;
    int count = data[1] % 4 + 1;
    std::size_t at = 2;
    std::vector<PaqSegment> segments;
    std::string key = std::to_string(level);
    for (int i = 0; i < count; ++i) {
        if (at + 5 > size) return;
        PaqSegment s;
        s.kind = data[at] % 6;
        s.width = data[at + 1] | (data[at + 2] << 8);
        s.length = data[at + 3] | (data[at + 4] << 8);
        at += 5;
        if (s.kind < 2) s.width = 0;
        if (!isValidPaqSegment(s)) return;
        segments.push_back(s);
        // The image models size their rings by the row width.
        key += "," + std::to_string(s.kind) + ":" + std::to_string(s.width);
    }
    std::uint64_t total = 0;
    for (const PaqSegment& s : segments) total += s.length;
    if (total > 4096) return; // cap: the decode time is linear in this
    PaqRequestResult r = codeRequest(false, level, segments, std::span(data + at, size - at));
    if (r.end != PaqRunEnd::Done || r.bytes.size() != total || r.trackedLeft != 0) {
        std::fprintf(stderr, "decode ended %d with %zu of %llu bytes: %s\n", static_cast<int>(r.end), r.bytes.size(),
                     static_cast<unsigned long long>(total), r.reason.c_str());
        std::abort();
    }
    const std::lock_guard<std::mutex> lock(referencePeaksLock);
    auto [it, fresh] = referencePeaks.emplace(key, r.trackedPeak);
    if (!fresh && it->second != r.trackedPeak) {
        std::fprintf(stderr, "tracked peak %llu differs from %llu\n", static_cast<unsigned long long>(r.trackedPeak),
                     static_cast<unsigned long long>(it->second));
        std::abort();
    }
}

Bytes header(int level, const std::vector<PaqSegment>& segments)
{
    Bytes h = {static_cast<std::uint8_t>(level - 1), static_cast<std::uint8_t>(segments.size() - 1)};
    for (const PaqSegment& s : segments) {
        h.push_back(s.kind);
        h.push_back(static_cast<std::uint8_t>(s.width));
        h.push_back(static_cast<std::uint8_t>(s.width >> 8));
        h.push_back(static_cast<std::uint8_t>(s.length));
        h.push_back(static_cast<std::uint8_t>(s.length >> 8));
    }
    return h;
}

std::vector<Bytes> makeSeeds()
{
    std::vector<Bytes> seeds;
    const PaqSegment kinds[] = {{0, 0, 600}, {1, 0, 600}, {2, 21, 21 * 20}, {3, 17, 17 * 25}, {4, 3 * 11, 3 * 11 * 12}, {5, 4 * 9, 4 * 9 * 12}};
    const PaqContent contents[] = {PaqContent::Csv, PaqContent::Text, PaqContent::Noise, PaqContent::Photo, PaqContent::Gradient, PaqContent::Photo};
    // The cases first; they are coded below, several at a time.
    std::vector<std::pair<PaqCase, int>> cases;
    auto addSeeds = [&cases](const PaqCase& c, int damage) { cases.emplace_back(c, damage); };
    for (int level = 1; level <= 4; ++level) {
        for (int k = 0; k < 6; ++k) {
            PaqCase c = makePaqCase("seed", level, {{kinds[k], contents[k]}}, static_cast<std::uint32_t>(level * 10 + k));
            if (k == 5) c = makePaqCase("seed", level, {{PaqSegment{1, 0, 200}, PaqContent::Text}, {kinds[k], contents[k]}});
            addSeeds(c, level + k);
        }
    }
    // 8-bit images at the narrow edges, two of one width, and extremes that
    // push the least-squares predictors; every second one after text.
    int e = 0;
    for (std::uint32_t width : {1u, 3u, 8u, 9u, 300u}) {
        for (std::uint8_t kind : {2, 3}) {
            const PaqSegment image{kind, width, std::min<std::uint64_t>(width * 30, 1800)};
            const PaqContent content = kind == 2 ? PaqContent::PaletteArt : e % 4 == 1 ? PaqContent::Extremes : PaqContent::Photo;
            std::vector<std::pair<PaqSegment, PaqContent>> parts = {{image, content}, {image, content}};
            if (e % 2) parts.insert(parts.begin(), {PaqSegment{1, 0, 100}, PaqContent::Text});
            addSeeds(makePaqCase("image8-seed", 1 + e % 4, parts, static_cast<std::uint32_t>(200 + e)), e);
            ++e;
        }
    }
    // Prose, markup, PDF, source and hostile text, as text and plain segments.
    int i = 0;
    for (PaqContent content : kPaqTextContents) {
        const PaqSegment segment{static_cast<std::uint8_t>(i & 1), 0, 1500};
        addSeeds(makePaqCase("text-seed", 1 + i % 2, {{segment, content}}, static_cast<std::uint32_t>(100 + i)), i);
        ++i;
    }
    // Signals: runs, every byte value, waves and square waves with impulses
    // (which push the least-squares weights hardest), as plain data.
    const PaqContent signals[] = {PaqContent::Runs, PaqContent::AllBytes, PaqContent::Square, PaqContent::Wave, PaqContent::Ramp};
    for (PaqContent content : signals) {
        addSeeds(makePaqCase("signal-seed", 1 + i % 2, {{PaqSegment{0, 0, 3000}, content}}, static_cast<std::uint32_t>(100 + i)), i);
        ++i;
    }
    // 24/32-bit images at edge widths (one pixel, the widest the seed format
    // carries) and pixel patterns that push the least-squares predictors to
    // singular systems and outputs beyond 16 bits: flat areas, lone spikes,
    // rows alternating between the extremes, a checkerboard, an exact ramp
    // followed by noise, and rare small values with rarer large ones.
    for (int pattern = 0; pattern < 8; ++pattern) {
        const std::uint8_t kind = pattern % 2 == 0 ? 4 : 5;
        const std::uint32_t pixel = kind == 4 ? 3 : 4;
        const std::uint32_t widths[8] = {3, 4, 4095, 4096, 3 * 40, 4 * 30, 3 * 40, 4 * 30};
        const std::uint32_t width = widths[pattern];
        const std::uint64_t length = width > 1000 ? width : std::uint64_t{width} * (width < 10 ? 150 : pattern < 6 ? 12 : 30);
        PaqCase c;
        c.level = 1 + pattern % 4;
        c.segments = {PaqSegment{kind, width, length}};
        std::uint32_t r = static_cast<std::uint32_t>(pattern) + 1;
        auto next = [&r] { return (r = r * 1103515245u + 12345u) >> 16; };
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint64_t x = i % width, y = i / width, px = x / pixel;
            std::uint32_t v;
            switch (pattern) {
            case 0: v = 0; break;
            case 1: v = y % 2 ? 255 : 0; break;
            case 2: v = ((px ^ y) & 1) ? 255 : 0; break;
            case 3: v = px % 97 == 5 ? 255 : 0; break;
            case 4: v = (y % 3 == 1 && px % 7 == 3) ? 255 : 0; break;
            case 5: v = static_cast<std::uint32_t>(px * 2 + y); break;
            case 6: v = y < 10 ? static_cast<std::uint32_t>(px) : next(); break;
            default: {
                const std::uint32_t pick = next() % 500;
                v = pick == 0 ? 255 : pick % 50 == 0 ? 1 : 0;
                break;
            }
            }
            c.data.push_back(static_cast<std::uint8_t>(v));
        }
        addSeeds(c, pattern);
    }
    // Opcode soup (escapes, prefix runs, invalid and group opcodes between
    // generated instructions), records and periodic data at every level.
    Bytes soup = makeInstructionStream(1200, 9);
    const std::uint8_t odd[] = {0x0F, 0x38, 0x0F, 0x3A, 0x66, 0xF2, 0xF3, 0x26, 0x64, 0xF1, 0xCE, 0xFE, 0xFF, 0x48, 0x9A, 0xEA, 0xC8, 0x62};
    std::uint32_t x = 7;
    for (std::uint8_t& b : soup) {
        x = x * 1103515245u + 12345u;
        if ((x >> 29) == 0) b = odd[(x >> 8) % sizeof odd];
    }
    for (int level = 1; level <= 4; ++level) {
        PaqCase c;
        c.level = level;
        auto add = [&c](std::uint8_t kind, const Bytes& bytes) {
            c.segments.push_back(PaqSegment{kind, 0, bytes.size()});
            c.data.insert(c.data.end(), bytes.begin(), bytes.end());
        };
        add(0, soup);
        add(0, makeRecords(static_cast<std::uint32_t>(16 + 8 * level), 700, 3));
        add(0, makePeriodic(static_cast<std::uint32_t>(level * 2 + 1), 500, 5));
        add(1, Bytes(soup.begin(), soup.begin() + 300));
        addSeeds(c, level);
    }
    // A clean seed and one damaged copy of each case, the damage rotating: a
    // flipped bit, a cut, an extension.
    seeds.resize(2 * cases.size());
    forEachInParallel(cases.size(), [&](std::size_t i) {
        const auto& [c, damage] = cases[i];
        PaqRequestResult e = codeRequest(true, c.level, c.segments, c.data);
        if (e.end != PaqRunEnd::Done) std::abort();
        Bytes h = header(c.level, c.segments);
        Bytes clean = h;
        clean.insert(clean.end(), e.bytes.begin(), e.bytes.end());
        Bytes damaged = clean;
        std::size_t body = damaged.size() - h.size();
        switch (damage % 3) {
        case 0: damaged[h.size() + body / 3] ^= 0x10; break;
        case 1: damaged.resize(h.size() + body / 2); break;
        case 2: damaged.insert(damaged.end(), 40, 0xA5); break;
        }
        seeds[2 * i] = std::move(clean);
        seeds[2 * i + 1] = std::move(damaged);
    });
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    runOne(data, size);
    return 0;
}

#ifndef DOVA_LIBFUZZER
int main(int argc, char** argv)
{
    std::vector<Bytes> seeds = makeSeeds();
    if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
                std::fclose(f);
            }
        }
        return 0;
    }
    forEachInParallel(seeds.size(), [&seeds](std::size_t i) { runOne(seeds[i].data(), seeds[i].size()); });
    std::printf("%zu seeds decoded\n", seeds.size());
    return 0;
}
#endif
