// A failed unpack into a folder whose parents did not exist removes the
// parents it created, and only those.

#include "unpack_test_support.h"

#include "engine/dova.h"

#include <gtest/gtest.h>

namespace dova {

using namespace unpacktest;

namespace {

TEST(UnpackCleanup, FailureRemovesTheParentsThisRunCreated)
{
    testsupport::CraftArchive a = baseArchive();
    a.entries.back().sha256[0] ^= 1;
    a.entries.back().listSha256 = a.entries.back().sha256;
    Bytes archive = testsupport::buildArchive(a);
    testsupport::TempDir dir;
    writeBytes(dir / "in.rkarc", archive);
    std::filesystem::create_directory(dir / "a");
    writeBytes(dir / "a" / "mine.txt", textBytes("keep"));
    RecordingLog log;
    EXPECT_EQ(unpackArchive(widePath(dir / "in.rkarc"), widePath(dir / "a" / "b" / "c" / "out"), log), UnpackResult::Failed);
    EXPECT_EQ(log.lastLine(), L"A file failed verification and nothing was written: dir/b.bin");
    EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b"));
    EXPECT_EQ(readBytes(dir / "a" / "mine.txt"), textBytes("keep"));

    // On success they stay, of course.
    writeBytes(dir / "good.rkarc", testsupport::buildArchive(baseArchive()));
    EXPECT_EQ(unpackArchive(widePath(dir / "good.rkarc"), widePath(dir / "a" / "b" / "c" / "out"), log), UnpackResult::Ok);
    EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b" / "c" / "out" / "a.txt"));
}

} // namespace

} // namespace dova
