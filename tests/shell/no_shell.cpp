// Stands in for the shell suite in build trees configured without the shells.
#include <gtest/gtest.h>

TEST(Shell, NotBuiltInThisTree) { GTEST_SKIP() << "configured with TB_WITH_SHELL=OFF"; }
