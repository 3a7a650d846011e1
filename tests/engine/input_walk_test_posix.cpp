/*
 * Walks trees holding things only a POSIX disk offers: symbolic links, a FIFO, a socket, names
 * that are not UTF-8 and a folder without permissions. Each test builds its tree in a temporary
 * folder, walks it once and compares lines and entries. Expected lines are sorted the same way the
 * shared helper sorts the real ones, because their order depends on the paths. Where the system or
 * the user cannot set up a case, that part is left out or the test is skipped.
 */
#include "input_walk_test_support.h"

#include "engine/input_walk.h"
#include "util/paths.h"

#include "support/temp_dir.h"
#include "support/wide_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dova {

namespace {

using inputwalktest::touch;
using inputwalktest::Walk;
using testsupport::widePath;

// Lets the tests pass file system paths; the shared helper takes a wide string.
Walk walk(const std::filesystem::path& folder, const std::string& prefix)
{
    return inputwalktest::walk(widePath(folder), prefix);
}

TEST(InputWalkPosix, LinkToFolderIsNotedAndSkipped)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "outside");
    touch(dir / "outside" / "secret");
    std::filesystem::create_directories(dir / "in" / "only-link");
    // If the walk followed this link, the file secret would appear among the entries. The second
    // link, beside ordinary files, checks that siblings are still walked.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "in" / "only-link" / "ln");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "in" / "ln2");
    touch(dir / "in" / "f");
    std::filesystem::create_symlink(dir / "in" / "f", dir / "in" / "file-link");

    Walk w = walk(dir / "in", "in");
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(w.ok);
    std::vector<std::wstring> expected = {
        L"Skipping link folder " + widePath(dir / "in" / "ln2"),
        L"Skipping link folder " + widePath(dir / "in" / "only-link" / "ln"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(w.lines, expected);
    // A folder whose only content is a link folder gives no entry at all;
    // a link to a file is stored like a file.
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[0].name, "in/f");
    EXPECT_EQ(w.entries[1].name, "in/file-link");
    EXPECT_EQ(w.entries[1].kind, InputKind::File);
}

TEST(InputWalkPosix, FifoSocketAndDanglingLinkAreRefusedWithoutBlocking)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "in");
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a walk that
    // opened it would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "in" / "pipe").c_str(), 0600), 0);
    // A link is judged by its target: this one leads to the FIFO and is refused like it, and the
    // next one leads to nothing.
    std::filesystem::create_symlink(dir / "in" / "pipe", dir / "in" / "pipe-link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "in" / "dangling");
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = (dir / "in" / "sock").string();
    // sun_path is a short fixed array. The strict comparison keeps one byte for the ending zero,
    // which the zeroed address already holds; with a longer temporary path the test goes on
    // without a socket.
    bool haveSocket = socketPath.size() < sizeof(address.sun_path);
    if (haveSocket) {
        socketPath.copy(address.sun_path, socketPath.size());
        // Binding is what creates the socket's item in the folder.
        haveSocket = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    touch(dir / "in" / "ok.txt");

    Walk w = walk(dir / "in", "in");
    ::close(sock);
    EXPECT_TRUE(w.result);
    EXPECT_FALSE(w.ok);
    std::vector<std::wstring> expected = {
        L"Cannot read " + widePath(dir / "in" / "dangling"),
        L"Cannot read " + widePath(dir / "in" / "pipe"),
        L"Cannot read " + widePath(dir / "in" / "pipe-link"),
    };
    if (haveSocket) {
        // Expected only if the socket item was really made.
        expected.push_back(L"Cannot read " + widePath(dir / "in" / "sock"));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(w.lines, expected);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].name, "in/ok.txt");
}

TEST(InputWalkPosix, InvalidUtf8NameIsShownWithReplacementCharacters)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "in" / "lonely");
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes one replacement character.
    touch(dir / "in" / "bad\xFF\xFEname");
    // A lead byte with nothing after it, shown as a single replacement character.
    touch(dir / "in" / "lonely" / "\xC3");
    touch(dir / "in" / "good");

    Walk w = walk(dir / "in", "in");
    EXPECT_TRUE(w.result);
    EXPECT_FALSE(w.ok);
    std::vector<std::wstring> expected = {
        L"File name cannot be stored (invalid Unicode): \xFFFD",
        L"File name cannot be stored (invalid Unicode): bad\xFFFD\xFFFDname",
    };
    // Here sorting changes the order: b comes before U+FFFD, so the second line moves to the
    // front.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(w.lines, expected);
    // The folder whose only item could not be named counts as empty.
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[0].name, "in/good");
    EXPECT_EQ(w.entries[1].name, "in/lonely");
    EXPECT_EQ(w.entries[1].kind, InputKind::Folder);
}

TEST(InputWalkPosix, UnreadableFolderOnRealDisk)
{
    // Permission bits do not stop root, so the walk would succeed and the checks below would fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder; the injected file system covers this case";
    }
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "in" / "locked");
    touch(dir / "in" / "locked" / "f");
    ::chmod((dir / "in" / "locked").c_str(), 0);
    // The permissions come back right after the walk, before any check can leave the test, so that
    // the temporary folder can be deleted.
    Walk w = walk(dir / "in", "in");
    ::chmod((dir / "in" / "locked").c_str(), 0700);
    EXPECT_TRUE(w.result);
    EXPECT_FALSE(w.ok);
    ASSERT_EQ(w.lines.size(), 1u);
    EXPECT_EQ(w.lines[0], L"Cannot read folder " + widePath(dir / "in" / "locked"));
}

} // namespace

} // namespace dova
