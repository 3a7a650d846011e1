// The PNG split of the files under the folders given, one pass, single
// thread: how many split, recipe bytes against the IDAT deflate bytes, and
// the deflate rebuild's time against zlib compressing the same rows at the
// level the stream names, for scripts/bench-png.sh.
//   png_bench <folder>...
#include "deflate/deflate.h"
#include "png/png_join.h"
#include "png/png_split.h"
#include "testdata/png_idat.h"
#include "testdata/deflate_test_data.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace dova;
    for (int a = 1; a < argc; ++a) {
        std::size_t files = 0, split = 0;
        std::uint64_t deflateBytes = 0, recipeBytes = 0;
        double rebuild = 0, zlib = 0;
        for (const auto& path : png_idat::listPngFiles({argv[a]})) {
            ++files;
            std::ifstream in(path, std::ios::binary);
            const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            PngParts parts;
            png_idat::Stream idat;
            if (!dova::trySplitPng(file, parts, false) || !png_idat::read(path, idat))
                continue;
            ++split;
            deflateBytes += idat.raw.size();
            recipeBytes += parts.recipe.size();
            Bytes out;
            auto t0 = Clock::now();
            dova::joinDeflateGuarded(out, parts.recipe, parts.pixels);
            rebuild += since(t0);
            deflate_test::ZlibSettings settings;
            settings.level = idat.level;
            t0 = Clock::now();
            deflate_test::zlibDeflate(parts.pixels, settings);
            zlib += since(t0);
        }
        std::printf("%s: %zu PNG files, %zu split (%.2f%%), recipe %llu of %llu deflate bytes (%.2f%%), rebuild %.2f s, "
                    "zlib %.2f s (rebuild/zlib %.2f)\n",
                    argv[a], files, split, files ? 100.0 * split / files : 0.0,
                    static_cast<unsigned long long>(recipeBytes), static_cast<unsigned long long>(deflateBytes),
                    deflateBytes ? 100.0 * recipeBytes / deflateBytes : 0.0, rebuild, zlib, zlib > 0 ? rebuild / zlib : 0.0);
    }
    return 0;
}
