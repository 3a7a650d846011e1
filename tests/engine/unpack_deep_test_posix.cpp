// A crafted archive may nest folders as deep as the disk allows; the clean-up
// after a failure must remove them all. (Linux only: wine resolves every level
// of such paths again and takes many minutes.)

#include "unpack_test_support.h"

#include <gtest/gtest.h>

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

} // namespace

} // namespace dova
