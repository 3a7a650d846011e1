#include "app/path_tools.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

// Files picked together come as a folder and names; a drive root already
// ends with its separator, which must not be doubled.
TEST(PickedFilesJoin, SeparatorOnlyWhenMissing)
{
    EXPECT_EQ(childPath(L"C:\\", L"a.pod"), L"C:\\a.pod");
    EXPECT_EQ(childPath(L"C:\\Games", L"a.pod"), L"C:\\Games\\a.pod");
    EXPECT_EQ(childPath(L"\\\\server\\share\\", L"a.pod"), L"\\\\server\\share\\a.pod");
}

} // namespace
} // namespace dova
