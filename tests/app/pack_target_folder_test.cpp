#include "app/pack_steps.h"
#include "app_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

using apptest::FakeEngine;
using apptest::RecordingLog;
using apptest::widePath;

// A folder chosen as the archive is refused before anything is packed, not
// at the final move after all the work.
TEST(PackTargetFolder, RefusedBeforePacking)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "maps");
    std::filesystem::create_directories(dir / "taken.rkarc");
    apptest::writeFile(dir / "maps" / "a.txt", "a");
    const std::wstring refusal = L"The archive cannot be saved as a folder. Choose another name. Nothing was written.";
    EXPECT_EQ(chosenArchiveProblem(widePath(dir / "taken.rkarc")), refusal);
    EXPECT_EQ(chosenArchiveProblem(widePath(dir / "free.rkarc")), L"");
    FakeEngine engine;
    RecordingLog log;
    JobResult result;
    packToChosenPath(result, {widePath(dir / "maps")}, widePath(dir / "taken.rkarc"), PackMode::Normal, log, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, refusal);
    EXPECT_TRUE(engine.packCalls.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.rkarc"));
}

} // namespace
} // namespace dova
