// The version the program prints is the one project() in CMakeLists.txt names, the single
// place it is kept; the free ROM's copy is checked against VM_VERSION in bootrom_test.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

TEST(Build, VersionIsTheProjectVersion) {
    const std::string path = std::string(VM_SOURCE_DIR) + "/CMakeLists.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << "missing " << path;
    std::stringstream text;
    text << in.rdbuf();
    const std::string cmake = text.str();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(velmarune VERSION ([0-9.]+))")));
    EXPECT_EQ(std::string(VM_VERSION), m[1].str());
    EXPECT_TRUE(std::regex_match(std::string(VM_VERSION), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << VM_VERSION;
}
