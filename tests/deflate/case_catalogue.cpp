#include "case_catalogue.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <zlib.h>

#include "deflate/deflate.h"

namespace dova {

namespace deflate_test {

namespace {

std::string settingsName(const ZlibSettings& s) {
    std::string n = "L";
    n += std::to_string(s.level);
    n += "/S";
    n += std::to_string(s.strategy);
    n += "/W";
    n += std::to_string(s.windowBits);
    n += "/M";
    n += std::to_string(s.memLevel);
    return n;
}

std::vector<StreamCase> buildCases() {
    std::vector<StreamCase> cases;
    struct Input {
        const char* name;
        Bytes data;
    };
    const std::vector<Input> small = {
        {"text", textLike(6000, 1)},   {"image", imageRows(9000, 2)}, {"runs", runsAndNoise(7000, 3)},
        {"random", randomBytes(3000, 4)}, {"mixed", mixed(12000, 5)}, {"tiny", textLike(40, 6)},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    auto add = [&](const std::string& name, const Bytes& input, const ZlibSettings& s, bool large) {
        StreamCase c;
        c.name = name;
        c.name += "/";
        c.name += settingsName(s);
        c.input = input;
        c.stream = zlibDeflate(input, s);
        c.large = large;
        c.defaultStrategy = s.strategy == Z_DEFAULT_STRATEGY;
        cases.push_back(std::move(c));
    };
    for (const Input& in : small) {
        for (int level = 0; level <= 9; ++level)
            for (int strategy : strategies) add(in.name, in.data, ZlibSettings{level, strategy, 15, 8}, false);
        for (int w = 9; w <= 14; ++w) add(in.name, in.data, ZlibSettings{6, Z_DEFAULT_STRATEGY, w, 8}, false);
        for (int m = 1; m <= 9; ++m)
            if (m != 8) add(in.name, in.data, ZlibSettings{6, Z_DEFAULT_STRATEGY, 15, m}, false);
    }
    // Flushes and a level change half way.
    const Bytes flushed = mixed(200000, 21);
    struct Flush {
        const char* name;
        int flush;
        std::size_t piece;
        int secondLevel;
    };
    const Flush flushes[] = {
        {"sync-flush", Z_SYNC_FLUSH, 7000, -1}, {"full-flush", Z_FULL_FLUSH, 30000, -1}, {"partial-flush", Z_PARTIAL_FLUSH, 9000, -1},
        {"block-flush", Z_BLOCK, 5000, -1},     {"level-6-to-1", Z_NO_FLUSH, 50000, 1}, {"level-6-to-9", Z_NO_FLUSH, 50000, 9},
        {"level-6-to-0", Z_NO_FLUSH, 50000, 0},
    };
    for (const Flush& f : flushes) {
        StreamCase c;
        c.name = "flushed/";
        c.name += f.name;
        c.input = flushed;
        c.stream = zlibDeflateFlushed(flushed, ZlibSettings{}, f.piece, f.flush, f.secondLevel);
        cases.push_back(std::move(c));
    }
    // Two large inputs, so that blocks fill and the hash chains slide. The
    // sanitizer build leaves them to the other runs.
    if (sanitizerBuild()) return cases;
    const Bytes largeMixed = mixed(1536 * 1024, 31);
    // The quick run takes a smaller text; its name says so.
    const std::size_t textKiB = quickMode() ? 1100 : 1792;
    const Bytes largeText = textLike(textKiB * 1024, 32);
    std::string textName = "large-text-";
    textName += std::to_string(textKiB);
    textName += "K";
    for (int level = 1; level <= 9; ++level) {
        add("large-mixed", largeMixed, ZlibSettings{level, Z_DEFAULT_STRATEGY, 15, 8}, true);
        add(textName, largeText, ZlibSettings{level, Z_DEFAULT_STRATEGY, 15, 8}, true);
    }
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) add("large-mixed", largeMixed, ZlibSettings{6, strategy, 15, 8}, true);
    // Runs that straddle the slides of the match structures, where a slide
    // cuts a run short and the walk over earlier runs must still find it.
    const Bytes runs = longRuns(900000, 3);
    for (int level : {6, 9}) add("long-runs", runs, ZlibSettings{level, Z_DEFAULT_STRATEGY, 15, 8}, false);
    return cases;
}

}  // namespace

const std::vector<StreamCase>& streamCases() {
    static const std::vector<StreamCase> cases = buildCases();
    return cases;
}

namespace {

SplitResult splitOne(const StreamCase& c) {
    SplitResult r;
    Bytes plain, rebuilt;
    r.split = splitDeflate(c.stream, plain, r.recipe, kWholeStreamMetaBlock) && plain == c.input;
    if (r.split) {
        r.joined = joinDeflate(rebuilt, r.recipe, plain);
        r.identical = rebuilt == c.stream;
    }
    return r;
}

// Every case split and rebuilt once, on all processors: the cases are
// independent, and each runs inline in its own thread.
std::vector<SplitResult> splitAll() {
    const auto& cases = streamCases();
    std::vector<SplitResult> results(cases.size());
    std::atomic<std::size_t> next{0};
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < cases.size(); i = next++) results[i] = splitOne(cases[i]);
        });
    for (auto& w : workers) w.join();
    return results;
}

}  // namespace

const SplitResult& splitResult(std::size_t index) {
    static const std::vector<SplitResult> results = splitAll();
    return results[index];
}

}  // namespace deflate_test

} // namespace dova
