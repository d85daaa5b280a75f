// The GUI bitmaps in images/ must be in the one form the emulator's loader accepts:
// "BM", uncompressed, 24 bits per pixel, bottom-up (positive height), pixel rows padded to
// 4 bytes directly after the 54-byte header, and exactly the size the GUI expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct ImageCase {
    const char* file;
    int width;
    int height;
};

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
    ASSERT_GE(b.size(), 54u) << path;

    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(le32(b, 10), 54u) << "pixel rows must follow the header directly";
    EXPECT_EQ(le32(b, 14), 40u) << "info header size";
    EXPECT_EQ(int32_t(le32(b, 18)), c.width);
    EXPECT_EQ(int32_t(le32(b, 22)), c.height) << "height must be positive (bottom-up)";
    EXPECT_EQ(le16(b, 26), 1) << "planes";
    EXPECT_EQ(le16(b, 28), 24) << "bits per pixel";
    EXPECT_EQ(le32(b, 30), 0u) << "compression";

    const size_t stride = (size_t(c.width) * 3 + 3) & ~size_t(3);
    EXPECT_EQ(b.size(), 54 + stride * size_t(c.height));
    EXPECT_EQ(le32(b, 2), b.size()) << "file size field";
}

INSTANTIATE_TEST_SUITE_P(AllImages, GuiImageFile, testing::ValuesIn(IMAGES),
                         [](const testing::TestParamInfo<ImageCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });
