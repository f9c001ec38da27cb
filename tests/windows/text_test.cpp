#include "platform/win32/text.h"

#include <gtest/gtest.h>

TEST(Text, Placeholder) { EXPECT_EQ(vek::win32::to_utf8(L"a"), "a"); }
