#include "util/utf.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace dova {
namespace {

// The manifest (resource 1) must be in the program: without it the common
// controls 6 and the task dialog are missing on Windows, although wine
// offers them either way. The icon 1 is what the window and Explorer show.
TEST(ProgramResources, ManifestAndIconAreEmbedded)
{
    std::wstring path = fromUtf8(VARIDIRI_EXE);
    HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr); // RT_MANIFEST
    EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr); // RT_GROUP_ICON
    FreeLibrary(program);
}

} // namespace
} // namespace dova
