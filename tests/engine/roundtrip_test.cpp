#include "engine/dova.h"

#include "support/game_files.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "util/utf.h"

#include <gtest/gtest.h>

namespace {

using testsupport::RecordingLog;
using testsupport::TempDir;
using testsupport::TreeSnapshot;
using testsupport::widePath;

std::string lastLine(RecordingLog& log)
{
    const auto lines = log.lines();
    return lines.empty() ? std::string() : toUtf8(lines.back());
}

// Packs the inputs, unpacks the archive and returns the unpacked tree.
TreeSnapshot packAndUnpack(const TempDir& dir, const std::vector<std::wstring>& paths)
{
    const std::filesystem::path archive = dir / "out.rkarc";
    RecordingLog packLog;
    EXPECT_EQ(packArchive(paths, widePath(archive), 1, packLog), 0) << lastLine(packLog);
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.rkarc.tmp"));
    EXPECT_EQ(packLog.lastProgress(), 1.0);

    const std::filesystem::path unpacked = dir / "unpacked";
    RecordingLog unpackLog;
    EXPECT_EQ(unpackArchive(widePath(archive), widePath(unpacked), unpackLog), 0) << lastLine(unpackLog);
    EXPECT_FALSE(std::filesystem::exists(dir / "unpacked.partial"));
    return testsupport::snapshotTree(unpacked);
}

TEST(RoundTrip, MixedTreeComesBackByteForByte)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::buildMixedTree(source, "Game Content");
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "Game Content")});
    const TreeSnapshot original = testsupport::snapshotTree(source);
    ASSERT_EQ(unpacked.size(), original.size());
    EXPECT_TRUE(unpacked == original);
    EXPECT_EQ(unpacked.at("Game Content/empty").isFolder, true);
    EXPECT_EQ(unpacked.at("Game Content/empty file").bytes.size(), 0u);
    EXPECT_GT(unpacked.at("Game Content/big/large.bin.raw").bytes.size(), 16u * 1024 * 1024);
}

TEST(RoundTrip, AFileAndAFolderAtOnce)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::writeTreeFile(source, "loose file.txt", "loose\n");
    testsupport::writeTreeFile(source, "folder/inner/x.dat", testsupport::patternBytes(1000, 1));
    testsupport::makeTreeFolder(source, "folder/void");
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "loose file.txt"), widePath(source / "folder")});
    EXPECT_TRUE(unpacked == testsupport::snapshotTree(source));
}

TEST(RoundTrip, TrailingSeparatorGivesTheSameNames)
{
    TempDir dir;
    const std::filesystem::path source = dir / "src";
    testsupport::writeTreeFile(source, "top/a.txt", "a\n");
    const TreeSnapshot unpacked = packAndUnpack(dir, {widePath(source / "top") + L"/"});
    EXPECT_TRUE(unpacked == testsupport::snapshotTree(source));
}

TEST(RoundTrip, NoInputGivesAnEmptyArchive)
{
    TempDir dir;
    const TreeSnapshot unpacked = packAndUnpack(dir, {});
    EXPECT_TRUE(unpacked.empty());
}

} // namespace
