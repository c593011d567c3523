#include <gtest/gtest.h>
#include "support/testing.h"
TEST(Rig, FindsProgram) { EXPECT_TRUE(mt::FileExists(mt::MuretaExe())); }
