// The hardware library's boundary: no file of it includes the host's headers or SDL beyond its
// key codes, and none prints or opens a file except the host interface's plain implementation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> hardware_files()
{
    std::vector<fs::path> files;
    const fs::path src = fs::path(VM_SOURCE_DIR) / "src";
    for (const char* dir : {"core", "cpu", "chips", "tape", "disk", "input", "config", "monitor", "video", "serial",
                            "expansions", "replay"}) {
        if (!fs::exists(src / dir)) continue;
        for (const auto& e : fs::directory_iterator(src / dir)) {
            const fs::path& p = e.path();
            if (e.is_regular_file() && (p.extension() == ".cpp" || p.extension() == ".h")) files.push_back(p);
        }
    }
    return files;
}

// The code of a line without its // comment and its string literals.
std::string code_of(const std::string& line)
{
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        else out += c;
    }
    return out;
}

TEST(Layering, HardwareIncludesNothingOfTheHost)
{
    const std::regex host_include(R"(#include\s*[<"](gui/|host/|video/render/|SDL2/SDL\.h|SDL2/SDL_(?!keycode)))");
    const auto files = hardware_files();
    ASSERT_GT(files.size(), 20u);
    for (const fs::path& p : files) {
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            EXPECT_FALSE(std::regex_search(line, host_include)) << p.string() << ":" << n << ": " << line;
    }
}

TEST(Layering, OnlyTheHostInterfacePrintsOrOpensFiles)
{
    const std::regex io(R"(\b(fopen|printf|fprintf|fputs|puts|std::cout|std::cerr|freopen)\s*\()");
    for (const fs::path& p : hardware_files()) {
        const std::string name = p.filename().string();
        if (name == "host_hooks.cpp" || name == "host_files.cpp") continue;   // the plain host itself
        std::ifstream in(p);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            EXPECT_FALSE(std::regex_search(code_of(line), io)) << p.string() << ":" << n << ": " << line;
    }
}

} // namespace
