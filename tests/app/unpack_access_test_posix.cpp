// An empty "--out" folder is replaced by the unpacked one: the new folder
// keeps the old one's mode and owner, on success and after a failure.

#include "app/unpack_steps.h"
#include "app_test_support.h"
#include "support/archive_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dova {

using apptest::RecordingLog;
using apptest::widePath;

namespace {

Bytes archiveBytes(bool damaged)
{
    testsupport::CraftArchive a;
    std::string text = "kept inside";
    a.file("inside.txt", Bytes(text.begin(), text.end()));
    if (damaged) {
        // One bit of the hash is flipped and the result copied to the second place, so the two
        // stored hashes agree and only the content contradicts them.
        a.entries.back().sha256[0] ^= 1;
        a.entries.back().listSha256 = a.entries.back().sha256;
    }
    return testsupport::buildArchive(a);
}

TEST(UnpackExactly, EmptyOutputFolderKeepsItsModeAndOwner)
{
    struct Case {
        mode_t mode;
        bool damaged;
    };
    // Each mode is tried with a valid and a damaged archive. 02000 is the set-group-id bit, which
    // is easily lost when a folder is replaced.
    const Case cases[] = {{0700, false}, {0700, true}, {02700, false}, {02700, true}, {02750, false}, {02750, true}};
    for (const Case& c : cases) {
        // The trace shows the mode in decimal: 0700 appears as 448.
        SCOPED_TRACE(std::to_string(c.mode) + (c.damaged ? " damaged" : " valid"));
        testsupport::TempDir dir;
        Bytes archive = archiveBytes(c.damaged);
        apptest::writeFile(dir / "in.rkarc", std::string(archive.begin(), archive.end()));
        std::filesystem::path out = dir / "out";
        std::filesystem::create_directory(out);
        // Set explicitly, since the mode of a newly created folder depends on the umask.
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        struct stat before;
        ASSERT_EQ(::stat(out.c_str(), &before), 0);
        RecordingLog log;
        JobResult result;
        unpackExactly(result, widePath(dir / "in.rkarc"), widePath(out), log, nullptr);
        EXPECT_EQ(result.ok, !c.damaged) << result.error;
        struct stat after;
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        // The mask drops the file type and keeps the permissions together with the set-id and
        // sticky bits.
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        // After a failure the folder must exist, as the stat above needs it, but without the file.
        EXPECT_EQ(std::filesystem::exists(out / "inside.txt"), !c.damaged);
    }
}

TEST(UnpackExactly, NewOutputFolderGetsTheUsualModeNotThePrivateOne)
{
    // Also in a set-group-id parent, which passes the bit on to new folders.
    for (mode_t parentMode : {0755, 02755}) {
        SCOPED_TRACE(parentMode);
        testsupport::TempDir dir;
        std::filesystem::path parent = dir / "parent";
        std::filesystem::create_directory(parent);
        ASSERT_EQ(::chmod(parent.c_str(), parentMode), 0);
        Bytes archive = archiveBytes(false);
        apptest::writeFile(dir / "in.rkarc", std::string(archive.begin(), archive.end()));
        // A plain folder made in the same parent supplies the expected mode, so the test holds
        // under any umask: with 022 and a parent of 0755, both must be 0755.
        std::filesystem::create_directory(parent / "usual");
        struct stat usual;
        ASSERT_EQ(::stat((parent / "usual").c_str(), &usual), 0);
        RecordingLog log;
        JobResult result;
        unpackExactly(result, widePath(dir / "in.rkarc"), widePath(parent / "out"), log, nullptr);
        ASSERT_TRUE(result.ok) << result.error;
        struct stat after;
        ASSERT_EQ(::stat((parent / "out").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, usual.st_mode & 07777);
    }
}

} // namespace

} // namespace dova
