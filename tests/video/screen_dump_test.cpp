// The screen's pictures as files: the PNG is encoded in memory and written whole, as is the
// text; a file that cannot be written says why and leaves what was there.
#include <gtest/gtest.h>

#include <memory>
#include <png.h>
#include <string>
#include <vector>

#include "core/machine.h"
#include "support/run_program.h"
#include "video/screen_dump.h"

namespace {

// Checks a machine's screen written out as a PNG and as text. Screen gives a Machine a frame
// buffer and memory held in plain vectors, so known pixels and characters are there without
// running any emulation. The tests pass that machine to the dump functions and read the resulting
// files back, or expect a return of 0 when writing cannot succeed.
struct Screen {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    std::vector<uint8_t> frame = std::vector<uint8_t>(240 * 224, 0);
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0x20);
    Screen()
    {
        for (int x = 0; x < 240; ++x) frame[x] = static_cast<uint8_t>(x % 8);   // the palette on row 0
        m->ula.frame_buffer = frame.data();
        m->mem = ram.data();
        m->mem_size = 65536;
        m->ula.text_screen_addr = 0xBB80;
        ram[0xBB80] = 'O';
    }
    ~Screen()
    {
        // The vectors own these buffers and are destroyed before m, so the machine must not keep
        // pointers into them.
        m->ula.frame_buffer = nullptr;
        m->mem = nullptr;
    }
};

TEST(ScreenDump, PngIsTheFrameInTheOricPalette)
{
    Screen s;
    TempDir dir;
    const std::string path = dir.path + "/shot.png";
    std::string error;
    ASSERT_EQ(screen_png(s.m.get(), path.c_str(), &error), 1) << error;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
    image.format = PNG_FORMAT_RGB;
    // The size depends on image.format, so the format is set first: 240 * 224 pixels at 3 bytes
    // make 161280.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
    ASSERT_EQ(image.width, 240u);
    ASSERT_EQ(image.height, 224u);
    for (int x = 0; x < 8; ++x) {
        const uint32_t c = ORIC_PALETTE[x];
        // Palette entries hold red in bits 16-23, green in 8-15 and blue in 0-7.
        EXPECT_EQ(rgb[x * 3 + 0], static_cast<uint8_t>(c >> 16)) << x;
        EXPECT_EQ(rgb[x * 3 + 1], static_cast<uint8_t>(c >> 8)) << x;
        EXPECT_EQ(rgb[x * 3 + 2], static_cast<uint8_t>(c)) << x;
    }
}

TEST(ScreenDump, TextFileAndFailures)
{
    Screen s;
    TempDir dir;
    const std::string path = dir.path + "/screen.txt";
    ASSERT_EQ(screen_text_file(s.m.get(), path.c_str()), 1);
    EXPECT_EQ(read_file(path), screen_text(s.m.get()));
    EXPECT_EQ(read_file(path).substr(0, 2), "O ");

    std::string error;
    EXPECT_EQ(screen_png(s.m.get(), dir.path.c_str(), &error), 0);
    EXPECT_EQ(error, "'" + dir.path + "': is a directory");
    // A device is written straight, and its failure given with the system's reason.
    EXPECT_EQ(screen_text_file(s.m.get(), "/dev/full", &error), 0);
    EXPECT_EQ(error, "'/dev/full': No space left on device");
    EXPECT_EQ(screen_text_file(s.m.get(), "/dev/null", &error), 1);
    // Without a frame buffer the PNG must fail, and path still names the text file written above.
    s.m->ula.frame_buffer = nullptr;
    EXPECT_EQ(screen_png(s.m.get(), path.c_str(), &error), 0);
    EXPECT_EQ(read_file(path), screen_text(s.m.get())) << "the file of that name is left";
}

} // namespace
