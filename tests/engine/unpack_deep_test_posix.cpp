// A crafted archive may nest folders as deep as the disk allows; the clean-up
// after a failure must remove them all. (Linux only: wine resolves every level
// of such paths again and takes many minutes.)

#include "unpack_test_support.h"

#include "engine/dova.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace dova {

using namespace unpacktest;

namespace {

TEST(UnpackDeep, FailureAfterThousandsOfNestedFoldersLeavesNothing)
{
    // Deep enough to break a clean-up that recurses per level, short enough
    // for the path limit.
    std::string deep = "d";
    for (int k = 1; k < 1800; ++k) {
        deep += "/d";
    }
    testsupport::CraftArchive a;
    a.folder(deep);
    a.file("z.bin", textBytes("payload"));
    a.entries.back().sha256[0] ^= 1;
    a.entries.back().listSha256 = a.entries.back().sha256;
    UnpackRun run = unpackBytes(testsupport::buildArchive(a));
    EXPECT_EQ(run.result, UnpackResult::Failed);
    EXPECT_EQ(run.lastLine, L"A file failed verification and nothing was written: z.bin");
    EXPECT_FALSE(run.outputExists);
    EXPECT_FALSE(run.partialExists);
}

TEST(UnpackDeep, ManyFilesDeepDownCostTimeLinearInTheirNames)
{
    // 2,000 empty files 1,900 folders down: each file once walked every
    // prefix of its path again.
    std::string deep = "d";
    for (int k = 1; k < 1900; ++k) {
        deep += "/d";
    }
    testsupport::CraftArchive a;
    for (int k = 0; k < 2000; ++k) {
        a.file(deep + "/" + std::to_string(k), Bytes());
    }
    testsupport::TempDir dir;
    writeBytes(dir / "in.rkarc", testsupport::buildArchive(a));
    RecordingLog log;
    auto start = std::chrono::steady_clock::now();
    UnpackResult result = unpackArchive(widePath(dir / "in.rkarc"), widePath(dir / "out"), log);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("2,000 files at depth 1,900: %.3f s\n", seconds);
    EXPECT_EQ(result, UnpackResult::Ok) << log.lastLine();
    std::filesystem::path leaf = dir / "out";
    for (int k = 0; k < 1900; ++k) {
        leaf /= "d";
    }
    EXPECT_TRUE(std::filesystem::exists(leaf / "1999"));
}

} // namespace

} // namespace dova
