#include "app/unpack_steps.h"
#include "app_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

using apptest::FakeEngine;
using apptest::listing;
using apptest::RecordingLog;
using apptest::widePath;
using apptest::writeFile;

// An archive named only ".rkarc" has no name to give its folder: it is
// unpacked into "archive", never into " (2)" or an empty name.
TEST(UnpackBareName, FolderNamedArchive)
{
    for (bool taken : {false, true}) {
        testsupport::TempDir dir;
        writeFile(dir / ".rkarc", "archive");
        if (taken) {
            std::filesystem::create_directory(dir / "archive");
        }
        FakeEngine engine;
        engine.unpackTree = {"a.txt"};
        RecordingLog log;
        JobResult result;
        unpackNextToArchive(result, widePath(dir / ".rkarc"), log, {});
        ASSERT_TRUE(result.ok) << result.error;
        std::string expected = taken ? "archive (2)" : "archive";
        EXPECT_EQ(listing(dir / expected), (std::vector<std::string>{"a.txt"}));
        ASSERT_EQ(engine.unpackCalls.size(), 1u);
        EXPECT_NE(engine.unpackCalls[0].folder.find(widePath(expected)), std::wstring::npos);
    }
}

} // namespace
} // namespace dova
