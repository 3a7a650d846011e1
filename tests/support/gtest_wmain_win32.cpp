// The Windows build links every program with -municode, so the runtime enters
// through wmain; test programs get theirs here instead of gtest_main's main.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
