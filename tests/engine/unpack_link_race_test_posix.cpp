// Another process swaps a folder of the half-written tree for a link while
// the unpack runs: nothing may ever land at the link's target, and a
// finished unpack holds every file inside its own folder.

#include "unpack_test_support.h"

#include "engine/dova.h"
#include "testdata/test_mode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace dova {

using namespace unpacktest;

namespace {

// Regular files below root, links never followed.
std::size_t countFiles(const std::filesystem::path& root)
{
    std::size_t files = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) {
            ++files;
        }
    }
    return files;
}

TEST(UnpackLinkRace, FolderSwappedForALinkNeverRedirectsTheFiles)
{
    const int fileCount = testsupport::quickMode() ? 3000 : 20000;
    // Mostly one folder, which stays open; in the mixed archive now and then
    // another, so the first must be found again by name.
    Bytes archives[2];
    for (int mixed = 0; mixed < 2; ++mixed) {
        testsupport::CraftArchive a;
        for (int k = 0; k < fileCount; ++k) {
            const char* folder = mixed && k % 7 == 0 ? "top/other/" : "top/sub/";
            a.file(folder + std::to_string(k), textBytes("file " + std::to_string(k)));
        }
        archives[mixed] = testsupport::buildArchive(a);
    }
    // Three trials of a swapper that keeps swapping, and two that swap once
    // and leave their link in place.
    for (int trial = 0; trial < 5; ++trial) {
        const bool once = trial >= 3;
        SCOPED_TRACE(trial);
        testsupport::TempDir dir;
        writeBytes(dir / "in.rkarc", archives[trial % 2]);
        std::filesystem::path target = dir / "elsewhere";
        std::filesystem::create_directory(target);
        std::filesystem::path sub = dir / "out.partial" / "top" / "sub";
        std::filesystem::path aside = dir / "out.partial" / "top" / "sub.aside";
        std::atomic<bool> done{false};
        std::atomic<int> swaps{0};
        std::thread swapper([&] {
            while (!done.load()) {
                if (std::rename(sub.c_str(), aside.c_str()) != 0) {
                    std::this_thread::yield();
                    continue;
                }
                if (::symlink(target.c_str(), sub.c_str()) == 0) {
                    ++swaps;
                    if (once) {
                        return;
                    }
                    std::this_thread::yield();
                    ::unlink(sub.c_str());
                }
                std::rename(aside.c_str(), sub.c_str());
            }
        });
        RecordingLog log;
        UnpackResult result = unpackArchive(widePath(dir / "in.rkarc"), widePath(dir / "out"), log);
        done = true;
        swapper.join();
        std::printf("trial %d: %d swaps, result %d, last line: %ls\n", trial, swaps.load(), static_cast<int>(result),
                    log.lastLine().c_str());
        EXPECT_TRUE(std::filesystem::is_empty(target)) << "a file was written through the link";
        // The half-written folder may keep what the swapper put back into it
        // while it was being removed; the output folder is all or nothing.
        if (result == UnpackResult::Ok) {
            EXPECT_EQ(countFiles(dir / "out"), static_cast<std::size_t>(fileCount));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "out"));
        }
    }
}

} // namespace

} // namespace dova
