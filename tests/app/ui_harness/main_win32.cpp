// ui_harness <varidiri.exe> <work folder> [--shots <folder>] [--dpi <n>] [scenario...]
// Runs the window scenarios one after the other (all when none is named) and
// prints PASS or FAIL for each; the exit code is 0 when all passed.

#include "harness_win32.h"

#include <algorithm>
#include <cstdio>

namespace dova::uiharness {
const std::vector<std::pair<std::string, void (*)(const Options&)>>& scenarios();
}

int wmain(int argc, wchar_t** argv)
{
    using namespace dova::uiharness;
    if (argc < 3) {
        std::fprintf(stderr, "usage: ui_harness <varidiri.exe> <work folder> [--shots <folder>] [--dpi <n>] [scenario...]\n");
        return 2;
    }
    Options options;
    options.program = argv[1];
    options.work = argv[2];
    std::vector<std::string> wanted;
    for (int i = 3; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--shots" && i + 1 < argc) {
            options.shots = argv[++i];
        } else if (a == L"--dpi" && i + 1 < argc) {
            options.dpi = std::stoi(argv[++i]);
        } else {
            wanted.push_back(narrow(a));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(options.work, ignored);
    std::filesystem::create_directories(options.work);
    if (!options.shots.empty()) {
        std::filesystem::create_directories(options.shots);
    }
    int failed = 0;
    for (const auto& [name, run] : scenarios()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
            continue;
        }
        try {
            run(options);
            std::printf("PASS %s\n", name.c_str());
        } catch (const Failure& f) {
            std::printf("FAIL %s: %s\n", name.c_str(), f.message.c_str());
            ++failed;
        } catch (const std::exception& e) {
            std::printf("FAIL %s: %s\n", name.c_str(), e.what());
            ++failed;
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
