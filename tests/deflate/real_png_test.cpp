/*
 * Takes the deflate streams out of PNG files found on the machine, splits each into plain data and
 * a recipe, joins the two again and requires the original bytes. The folder list feeds the PNG
 * lister, and the test samples evenly from the files it returns. Totals of recipe and deflate
 * bytes are printed at the end. Without files the test is skipped, not failed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deflate/deflate.h"
#include "testdata/png_idat.h"
#include "testdata/deflate_test_data.h"

namespace dova {

using namespace deflate_test;

namespace {

// Folders of real PNG files from Debian packages (neverball-data and
// adwaita-icon-theme); DOVA_PNG_DIRS (separated by ':') replaces them.
std::vector<std::filesystem::path> pngFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* env = std::getenv("DOVA_PNG_DIRS")) {
        std::string s = env;
        std::size_t at = 0;
        // Empty parts are dropped: "a::b" gives "a" and "b". The last part ends at s.size(), so at
        // becomes s.size() + 1 and the loop stops.
        while (at <= s.size()) {
            std::size_t end = s.find(':', at);
            if (end == std::string::npos) end = s.size();
            if (end > at) folders.emplace_back(s.substr(at, end - at));
            at = end + 1;
        }
        return folders;
    }
    return {"/usr/share/games/neverball", "/usr/share/icons/Adwaita"};
}

}  // namespace

// The IDAT streams of a few hundred real PNG files split and rebuild
// identically. Large images are left out to keep the test short.
TEST(RealPng, IdatStreamsSplitAndRebuild) {
    if (quickMode()) GTEST_SKIP() << "real PNG data runs natively only";
    std::vector<std::filesystem::path> files = png_idat::listPngFiles(pngFolders());
    if (files.empty()) GTEST_SKIP() << "no PNG folder found";
    const std::size_t wanted = 300;
    // With 1000 files the step is 3, which offers 334 candidates for 300 places; unreadable or
    // large files use up the spare ones.
    const std::size_t step = std::max<std::size_t>(1, files.size() / wanted);
    std::size_t tried = 0, split = 0;
    std::uint64_t deflateBytes = 0, recipeBytes = 0;
    for (std::size_t i = 0; i < files.size() && tried < wanted; i += step) {
        png_idat::Stream s;
        if (!png_idat::read(files[i], s) || s.raw.size() > 96 * 1024) continue;
        ++tried;
        Bytes plain, recipe, rebuilt;
        bool ok = splitDeflate(s.raw, plain, recipe, kWholeStreamMetaBlock);
        EXPECT_TRUE(ok) << files[i];
        if (!ok) continue;
        ++split;
        EXPECT_TRUE(joinDeflate(rebuilt, recipe, plain)) << files[i];
        EXPECT_EQ(rebuilt, s.raw) << files[i];
        deflateBytes += s.raw.size();
        recipeBytes += recipe.size();
    }
    std::printf("real PNG data: %zu of %zu IDAT streams split; recipes %llu bytes for %llu deflate bytes (%.3f%%)\n", split, tried,
                static_cast<unsigned long long>(recipeBytes), static_cast<unsigned long long>(deflateBytes),
                deflateBytes ? 100.0 * static_cast<double>(recipeBytes) / static_cast<double>(deflateBytes) : 0.0);
    EXPECT_GE(tried, 100u);
}

} // namespace dova
