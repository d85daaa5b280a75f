// The GUI bitmaps in images/ must be in the one form the emulator's loader accepts:
// "BM", uncompressed, 24 bits per pixel, bottom-up (positive height), pixel rows padded to
// 4 bytes directly after the 54-byte header, and exactly the size the GUI expects.
// scripts/make_images.py draws them and writes the GUI font and the on-screen keyboards' key
// rectangles: what it makes today must be what is committed, and the key table the program
// is built with must be the one the pictures were drawn from.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "support/run_program.h"

namespace {

// One picture the GUI needs: its name under images/, which is also the name the script writes it
// by, and its size in pixels.
struct ImageCase {
    const char* file;
    int width;
    int height;
};

// Both the header test and the redraw test walk this table, so a picture added here is covered by
// both. The part of each name before the dot must be unique, since it becomes the test's name.
constexpr ImageCase IMAGES[] = {
    {"statusbar.bmp", 640, 16},
    {"disk_ejected.bmp", 18, 16},   {"disk_idle.bmp", 18, 16},
    {"disk_active.bmp", 18, 16},    {"disk_modified.bmp", 18, 16},
    {"disk_modactive.bmp", 18, 16},
    {"tape_ejected.bmp", 20, 16},   {"tape_pause.bmp", 20, 16},
    {"tape_play.bmp", 20, 16},      {"tape_stop.bmp", 20, 16},
    {"tape_record.bmp", 20, 16},
    {"avirec.bmp", 16, 16},
    {"gfx_oric1kbd.bmp", 640, 240}, {"gfx_atmoskbd.bmp", 640, 240},
    {"gfx_pravetzkbd.bmp", 640, 240},
    {"winicon.bmp", 32, 32},
};

// Little-endian read: bytes 36 00 00 00 (hex) give 54. Each byte is widened before its shift, so a
// high top byte cannot run into an int's sign bit. The caller must make sure that at + 3 is inside
// the buffer.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

}  // namespace

class GuiImageFile : public testing::TestWithParam<ImageCase> {};

TEST_P(GuiImageFile, IsUncompressed24BitBmpOfTheRightSize) {
    const ImageCase& c = GetParam();
    const std::string path = std::string(VM_SOURCE_DIR) + "/images/" + c.file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path;
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    // The reads below reach no further than byte 33, so this check must stop the test before them
    // on a short file.
    ASSERT_GE(b.size(), 54u) << path;

    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 10), 54u) << "pixel rows must follow the header directly";
    EXPECT_EQ(le32(b, 14), 40u) << "info header size";
    EXPECT_EQ(int32_t(le32(b, 18)), c.width);
    // The cast to signed makes a top-down file show as, say, -240 instead of a huge unsigned
    // number.
    EXPECT_EQ(int32_t(le32(b, 22)), c.height) << "height must be positive (bottom-up)";
    EXPECT_EQ(le16(b, 26), 1) << "planes";
    EXPECT_EQ(le16(b, 28), 24) << "bits per pixel";
    EXPECT_EQ(le32(b, 30), 0u) << "compression";

    // Rounds the row up to a multiple of 4: 18 pixels are 54 bytes, padded to 56, so an 18 x 16
    // picture takes 54 + 56 * 16 = 950 bytes.
    const size_t stride = (size_t(c.width) * 3 + 3) & ~size_t(3);
    EXPECT_EQ(b.size(), 54 + stride * size_t(c.height));
    EXPECT_EQ(le32(b, 2), b.size()) << "file size field";
}

INSTANTIATE_TEST_SUITE_P(AllImages, GuiImageFile, testing::ValuesIn(IMAGES),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                             std::string name = info.param.file;
                             // Test names may not hold a dot, so "winicon.bmp" becomes "winicon".
                             return name.substr(0, name.find('.'));
                         });

namespace {

const std::string SCRIPT = std::string(VM_SOURCE_DIR) + "/scripts/make_images.py";

// Runs the script with the given arguments; skips the test when there is no python3.
ProgramResult run_script(std::vector<std::string> args) {
    args.insert(args.begin(), {"python3", SCRIPT});
    return run_program(args, VM_SOURCE_DIR);
}

}  // namespace

TEST(MakeImages, RedrawsExactlyWhatIsCommitted) {
    TempDir dir;
    const ProgramResult r =
        run_script({"--out", dir.path, "--font", dir.path + "/font.cpp", "--rects-inc", dir.path + "/vkbd_rects.inc"});
    // GTEST_SKIP only leaves the function it stands in, so each test checks for 127 itself, before
    // a nonzero exit code counts as a failure.
    if (r.exit_code == 127) GTEST_SKIP() << "missing python3";
    ASSERT_EQ(r.exit_code, 0) << r.err;

    std::vector<std::pair<std::string, std::string>> files = {
        {dir.path + "/font.cpp", std::string(VM_SOURCE_DIR) + "/src/gui/font.cpp"},
        {dir.path + "/vkbd_rects.inc", std::string(VM_SOURCE_DIR) + "/src/input/vkbd_rects.inc"},
    };
    for (const ImageCase& c : IMAGES)
        files.push_back({dir.path + "/" + c.file, std::string(VM_SOURCE_DIR) + "/images/" + c.file});
    for (const auto& [made, committed] : files) {
        ASSERT_TRUE(file_exists(committed)) << "missing " << committed;
        ASSERT_TRUE(file_exists(made)) << "the script did not write " << made;
        // Comparing inside EXPECT_TRUE keeps whole binary files out of the failure message. A
        // difference does not end the loop, so one run names every stale file.
        EXPECT_TRUE(read_file(made) == read_file(committed))
            << committed << " differs from what scripts/make_images.py makes now: run the script";
    }
}

TEST(MakeImages, KeyTableIsTheOneThePicturesWereDrawnFrom) {
    const ProgramResult r = run_script({"--rects"});
    if (r.exit_code == 127) GTEST_SKIP() << "missing python3";
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::map<std::string, VkbdImage> images = {
        {"gfx_oric1kbd.bmp", VKBD_ORIC1}, {"gfx_atmoskbd.bmp", VKBD_ATMOS}, {"gfx_pravetzkbd.bmp", VKBD_PRAVETZ}};
    const std::regex header(R"(^// (\S+): )");
    // Groups 1 to 4 are x, y, width and height, and group 5 is the key's index, as in "{ 10, 20,
    // 30, 40}, // 0 ". Lines that match neither pattern are passed over.
    const std::regex row(R"(^\{ *(\d+), *(\d+), *(\d+), *(\d+)\}, *// *(\d+) )");
    std::map<VkbdImage, int> rows_seen;
    // The count stands for "no header seen yet", as it is not a valid image.
    VkbdImage img = VKBD_IMAGE_COUNT;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, header)) {
            ASSERT_EQ(images.count(m[1].str()), 1u) << line;
            img = images.at(m[1].str());
        } else if (std::regex_search(line, m, row)) {
            ASSERT_NE(img, VKBD_IMAGE_COUNT) << line;
            const int key = std::stoi(m[5].str());
            // Rows must come as 0, 1, 2 and so on for each image; the map starts a new image at 0.
            // With the bound below, this keeps the index inside VKBD_KEYS.
            ASSERT_EQ(key, rows_seen[img]) << line;
            ASSERT_LT(key, VKBD_KEY_COUNT) << line;
            const VKey& v = VKBD_KEYS[img][key];
            SCOPED_TRACE(line);
            EXPECT_EQ(v.x, std::stoi(m[1].str()));
            EXPECT_EQ(v.y, std::stoi(m[2].str()));
            EXPECT_EQ(v.w, std::stoi(m[3].str()));
            EXPECT_EQ(v.h, std::stoi(m[4].str()));
            rows_seen[img]++;
        }
    }
    // Catches rows that are absent or did not match the pattern: an image with no header in the
    // output counts 0 here.
    for (const auto& [name, i] : images) EXPECT_EQ(rows_seen[i], VKBD_KEY_COUNT) << name;
}
