// Writes a folder of game-like content for the README's demo (see
// testdata/sample_content.h), so the demo needs no game files.
#include "testdata/sample_content.h"

#include <cstdio>
#include <filesystem>

namespace dova {

namespace fs = std::filesystem;

} // namespace dova

int main(int argc, char** argv)
{
    using namespace dova;
    if (argc != 2) {
        std::fputs("usage: make_sample <folder>\n", stderr);
        return 2;
    }
    fs::path root = fs::u8path(argv[1]);
    if (fs::exists(root)) {
        std::fprintf(stderr, "make_sample: %s exists already\n", argv[1]);
        return 1;
    }
    testsupport::writeSampleContent(root);
    std::printf("Sample content written to %s\n", argv[1]);
    return 0;
}
