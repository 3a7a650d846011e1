// Deflate reconstruction speed: split and rebuild throughput in MB/s of plain
// data next to zlib compressing the same data at the level it was made with.
// Usage: deflate_bench [PNG_FOLDER...]  (the IDAT streams of the PNG files
// found in each folder are measured as one more input per folder).
//   deflate_bench --split-to DIR PNG_FOLDER...  splits each IDAT stream once
//       on the calling thread and keeps stream, plain data and recipe in DIR;
//   deflate_bench --join-from DIR  rebuilds them once on the calling thread.
// The two passes apart let perf stat count each side alone, and the kept
// recipes of two builds can be compared byte for byte.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "deflate/deflate.h"
#include "deflate/worker_pool.h"
#include "testdata/png_idat.h"
#include "testdata/deflate_test_data.h"

namespace dova {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

using deflate_test::imageRows;
using deflate_test::mixed;
using deflate_test::textLike;

Bytes compress(const Bytes& in, int level) {
    deflate_test::ZlibSettings settings;
    settings.level = level;
    return deflate_test::zlibDeflate(in, settings);
}

double seconds(const std::function<void()>& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Rounds of split, rebuild and zlib taken in turn, so that a busy machine
// slows all three alike; the best of each counts.
constexpr int kRounds = 11;

// levels[i] is the level streams[i] was made with; zlib compresses inputs[i] at it.
void measure(const char* name, const std::vector<Bytes>& streams, const std::vector<Bytes>& inputs, const std::vector<int>& levels) {
    std::size_t plainBytes = 0, recipeBytes = 0, streamBytes = 0;
    std::vector<Bytes> plains(streams.size()), recipes(streams.size());
    bool ok = true;
    Bytes out;
    bool same = true;
    double split = 1e9, join = 1e9, zlib = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        split = std::min(split, seconds([&] {
            for (std::size_t i = 0; i < streams.size(); ++i) ok = splitDeflate(streams[i], plains[i], recipes[i], kWholeStreamMetaBlock) && ok;
        }));
        join = std::min(join, seconds([&] {
            for (std::size_t i = 0; i < streams.size(); ++i) same = joinDeflate(out, recipes[i], plains[i]) && out == streams[i] && same;
        }));
        zlib = std::min(zlib, seconds([&] {
            for (std::size_t i = 0; i < inputs.size(); ++i) compress(inputs[i], levels[i]);
        }));
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
        plainBytes += plains[i].size();
        recipeBytes += recipes[i].size();
        streamBytes += streams[i].size();
    }
    double mb = static_cast<double>(plainBytes) / 1e6;
    const int level = levels.empty() ? 0 : levels[0];
    std::printf("%-22s level %d  plain %8.2f MB  recipe %7zu B (%.4f%%)  split %7.1f MB/s  rebuild %7.1f MB/s  zlib %7.1f MB/s  "
                "split/zlib %.2f  rebuild/zlib %.2f  %s\n",
                name, level, mb, recipeBytes, 100.0 * static_cast<double>(recipeBytes) / static_cast<double>(streamBytes), mb / split,
                mb / join, mb / zlib, split / zlib, join / zlib, ok && same ? "ok" : "FAILED");
}

// The IDAT streams of the PNG files under a folder, with their plain data
// and the level their zlib header names.
void measureFolder(const char* folder) {
    std::vector<Bytes> streams, inputs;
    std::vector<int> levels;
    for (const auto& path : png_idat::listPngFiles({folder})) {
        png_idat::Stream idat;
        if (!png_idat::read(path, idat)) continue;
        Bytes raw = std::move(idat.raw);
        Bytes plain;
        if (!deflate_test::zlibInflate(raw, plain)) continue;
        streams.push_back(std::move(raw));
        inputs.push_back(std::move(plain));
        levels.push_back(idat.level);
    }
    std::printf("%s: %zu PNG files\n", folder, streams.size());
    if (!streams.empty()) measure("PNG IDAT streams", streams, inputs, levels);
}

bool saveFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

bool loadFile(const std::filesystem::path& path, Bytes& data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

int splitTo(const std::filesystem::path& dir, int count, char** folders) {
    workerPool().setConfiguredThreadCount(0);
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < count; ++i)
        for (const auto& path : png_idat::listPngFiles({folders[i]})) paths.push_back(path);
    std::size_t index = 0, failed = 0;
    std::uint64_t plainBytes = 0;
    for (const auto& path : paths) {
        png_idat::Stream idat;
        if (!png_idat::read(path, idat)) continue;
        Bytes plain, recipe;
        const bool ok = splitDeflate(idat.raw, plain, recipe, kWholeStreamMetaBlock);
        const std::string stem = (dir / std::to_string(index++)).string();
        if (!ok) { ++failed; recipe.clear(); }
        plainBytes += plain.size();
        if (!saveFile(stem + ".raw", idat.raw) || !saveFile(stem + ".plain", plain) || !saveFile(stem + ".recipe", recipe)) return 1;
    }
    std::printf("%zu streams, %zu not split, %.2f MB plain\n", index, failed, static_cast<double>(plainBytes) / 1e6);
    return 0;
}

int joinFrom(const std::filesystem::path& dir) {
    workerPool().setConfiguredThreadCount(0);
    std::size_t joined = 0, wrong = 0;
    Bytes raw, plain, recipe, out;
    for (std::size_t index = 0;; ++index) {
        const std::string stem = (dir / std::to_string(index)).string();
        if (!loadFile(stem + ".raw", raw) || !loadFile(stem + ".plain", plain) || !loadFile(stem + ".recipe", recipe)) break;
        if (recipe.empty()) continue;
        ++joined;
        if (!joinDeflate(out, recipe, plain) || out != raw) ++wrong;
    }
    std::printf("%zu streams rebuilt, %zu wrong\n", joined, wrong);
    return wrong == 0 ? 0 : 1;
}

}  // namespace

} // namespace dova

int main(int argc, char** argv) {
    using namespace dova;
    if (argc >= 3 && std::strcmp(argv[1], "--split-to") == 0) return splitTo(argv[2], argc - 3, argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "--join-from") == 0) return joinFrom(argv[2]);
    // The large inputs of the tests, and two more shapes of data.
    const Bytes mix = mixed(1536 * 1024, 31);
    const Bytes text = textLike(3 * 1024 * 1024, 1);
    const Bytes image = imageRows(1536 * 1024, 2);
    for (int level : {1, 6, 9}) {
        measure("mixed 1.5 MiB", {compress(mix, level)}, {mix}, {level});
        measure("text 3 MiB", {compress(text, level)}, {text}, {level});
        measure("image rows 1.5 MiB", {compress(image, level)}, {image}, {level});
    }
    for (int i = 1; i < argc; ++i) measureFolder(argv[i]);
    return 0;
}
