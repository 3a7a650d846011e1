// Packs or unpacks with the engine and prints size, time and peak memory, for
// scripts/bench-normal.sh to set beside 7-Zip's figures.
//   pack_bench pack <archive> <input>...
//   pack_bench unpack <archive> <folder>
//   pack_bench small-tree <folder> <count>   (writes the small-files input)
#include "engine/dova.h"
#include "testdata/sample_content.h"
#include "util/utf.h"
#include "workers/paq_worker_main.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace dova {

namespace {

struct PrintLog : Log {
    std::wstring last;
    void line(const std::wstring& text) override
    {
        last = text;
        std::fprintf(stderr, "%s\n", toUtf8(text).c_str());
    }
    void progress(double) override {}
};

long peakKib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

} // namespace dova

int main(int argc, char** argv)
{
    // Best codes PAQ chunks, and the unpack and the pack's read-back rebuild
    // PNG files, in worker children of this program.
    const int worker = dova::workerMainIfAsked(argc, argv);
    if (worker >= 0)
        return worker;
    using namespace dova;
    if (argc == 4 && std::string(argv[1]) == "small-tree") {
        testsupport::writeSmallFilesTree(std::filesystem::u8path(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    if (argc < 4 || (std::string(argv[1]) != "pack" && std::string(argv[1]) != "unpack")) {
        std::fprintf(stderr, "usage: pack_bench pack <archive> <input>... | pack_bench unpack <archive> <folder> | "
                             "pack_bench small-tree <folder> <count>\n");
        return 2;
    }
    const bool pack = std::string(argv[1]) == "pack";
    const std::wstring archive = fromUtf8(argv[2]);
    PrintLog log;
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (pack) {
        std::vector<std::wstring> inputs;
        for (int i = 3; i < argc; ++i) {
            inputs.push_back(fromUtf8(argv[i]));
        }
        ok = packArchive(inputs, archive, PackMode::Normal, log) == PackResult::Ok;
    } else {
        ok = unpackArchive(archive, fromUtf8(argv[3]), log) == UnpackResult::Ok;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", toUtf8(log.last).c_str());
        return 1;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(argv[2], ec);
    std::printf("%s bytes=%llu seconds=%.2f peak_mib=%.1f\n", pack ? "pack" : "unpack",
                static_cast<unsigned long long>(ec ? 0 : size), seconds, peakKib() / 1024.0);
    return 0;
}
