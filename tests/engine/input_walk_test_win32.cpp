/*
 * Walks trees made with the Windows API to check folder links, names with an unpaired surrogate
 * and paths far longer than MAX_PATH. Whether the first two can be made depends on the system, so
 * those tests look at what was really created and skip if the case did not come about.
 */
#include "input_walk_test_support.h"

#include "engine/input_walk.h"
#include "util/paths.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace dova {

namespace {

using inputwalktest::walk;
using inputwalktest::Walk;

// Makes an empty file and closes it at once. CREATE_NEW fails if the name is taken, so true means
// that this call made the file.
bool makeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(toLongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

TEST(InputWalkWin32, LinkFolderIsNotedAndSkipped)
{
    testsupport::TempDir dir;
    std::wstring root = dir.path().wstring();
    std::wstring in = root + L"\\in";
    ASSERT_TRUE(CreateDirectoryW((root + L"\\target").c_str(), nullptr));
    // Would turn up as an entry if the walk went through the link.
    ASSERT_TRUE(makeFile(root + L"\\target\\secret"));
    ASSERT_TRUE(CreateDirectoryW(in.c_str(), nullptr));
    ASSERT_TRUE(makeFile(in + L"\\f"));
    // Wine answers success without making a link; look before relying on it.
    CreateSymbolicLinkW((in + L"\\ln").c_str(), (root + L"\\target").c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = GetFileAttributesW((in + L"\\ln").c_str());
    // Either nothing exists under the name or it is an ordinary item; both mean there is no link
    // to test.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "cannot create a folder link here";
    }
    Walk w = walk(in, "in");
    EXPECT_TRUE(w.result);
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.lines.size(), 1u);
    EXPECT_EQ(w.lines[0], L"Skipping link folder " + in + L"\\ln");
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].name, "in/f");
    EXPECT_EQ(w.entries[0].path, in + L"\\f");
}

TEST(InputWalkWin32, UnpairedSurrogateNameCannotBeStored)
{
    testsupport::TempDir dir;
    std::wstring in = dir.path().wstring() + L"\\in";
    ASSERT_TRUE(CreateDirectoryW(in.c_str(), nullptr));
    std::wstring bad = L"bad";
    // A high surrogate must be followed by a low one. Here the letter n follows, so the name is
    // not valid UTF-16 and has no UTF-8 form.
    bad += static_cast<wchar_t>(0xD800);
    bad += L"name";
    if (!makeFile(in + L"\\" + bad)) {
        GTEST_SKIP() << "this file system refuses unpaired surrogates";
    }
    Walk w = walk(in, "in");
    // One file entry and no complaint mean the name on disk is no longer the one asked for.
    if (w.lines.empty() && w.entries.size() == 1 && w.entries[0].kind == InputKind::File) {
        GTEST_SKIP() << "this file system rewrote the name";
    }
    EXPECT_TRUE(w.result);
    EXPECT_FALSE(w.ok);
    ASSERT_EQ(w.lines.size(), 1u);
    // The line shows the name with its surrogate unchanged, not with a replacement character.
    EXPECT_EQ(w.lines[0], L"File name cannot be stored (invalid Unicode): " + bad);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].kind, InputKind::Folder);
}

TEST(InputWalkWin32, LongPathsBelowTheClassicLimit)
{
    testsupport::TempDir dir;
    std::wstring path = dir.path().wstring() + L"\\in";
    ASSERT_TRUE(CreateDirectoryW(toLongPath(path).c_str(), nullptr));
    std::wstring top = path;
    std::string name = "in";
    // Twenty levels of 31 characters add 620 to the path, well over the limit of 260.
    // CreateDirectoryW makes one level per call, so each is created in turn.
    for (int i = 0; i < 20; ++i) {
        path += L"\\" + std::wstring(30, L'x');
        name += "/" + std::string(30, 'x');
        ASSERT_TRUE(CreateDirectoryW(toLongPath(path).c_str(), nullptr));
    }
    ASSERT_TRUE(makeFile(path + L"\\deep.txt"));
    // The top path is passed without its long form, so the walk has to cope with the depth by
    // itself.
    Walk w = walk(top, "in");
    EXPECT_TRUE(w.ok);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].name, name + "/deep.txt");
}

} // namespace

} // namespace dova
