#include <gtest/gtest.h>
#include <string>

TEST(Build, VersionIsSet) { EXPECT_EQ(std::string(VM_VERSION), "1.2.0"); }
