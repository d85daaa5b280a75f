// Both renderers in a real window on a private X server (Xvfb): the emulated screen must appear
// pixel for pixel, twice its size at (80, 14), the status bar in its place, screenshots the size
// of the window; fullscreen and back; the render-mode change from software to OpenGL.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "gui/gui.h"
#include "support/run_program.h"
#include "host/host_session.h"
#include "support/xvfb.h"
#include "video/render/window.h"

namespace {

uint32_t image_pixel(int image, int x, int y)
{
    return (((image * 16 + x) & 0xFF) << 16) | (((y * 8) & 0xFF) << 8) | ((x * 3 + image) & 0xFF);
}

// The fifteen GUI images in images/ of the working directory, each with its own pattern.
void write_images()
{
    GuiImage images[GUI_IMAGE_COUNT] = {};
    gui_images_describe(images);
    ASSERT_EQ(mkdir("images", 0755), 0);
    for (int i = 0; i < GUI_IMAGE_COUNT; ++i) {
        std::vector<uint32_t> rgb(images[i].width * images[i].height);
        for (int y = 0; y < images[i].height; ++y)
            for (int x = 0; x < images[i].width; ++x) rgb[y * images[i].width + x] = image_pixel(i, x, y);
        ASSERT_EQ(bmp_write_rgb(images[i].file, rgb.data(), images[i].width, images[i].height), 1);
    }
}

struct Pass {
    const char* name;
    int mode;
    int depth;
};
const Pass PASSES[] = {
    {"software, 32 bits", RENDER_SOFT, 32},
    {"software, 16 bits", RENDER_SOFT, 16},
    {"OpenGL", RENDER_OPENGL, 32},
};

class RenderGui : public testing::Test {
protected:
    Xvfb x;
    std::unique_ptr<TempDir> dir;
    std::string old_cwd;
    std::unique_ptr<Machine> m;
    HostSession session;
    HostSession* s = &session;
    bool sdl = false;

    void SetUp() override
    {
        std::string why;
        if (!x.start(&why)) {
            if (find_in_path("Xvfb").empty()) GTEST_SKIP() << why;
            FAIL() << why;
        }
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        sdl = true;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        dir = std::make_unique<TempDir>();
        ASSERT_EQ(chdir(dir->path.c_str()), 0);
        write_images();
    }

    void TearDown() override
    {
        if (m) {
            gui_shutdown(s);
            render_teardown(s);
            shutdown_all(m.get());
        }
        if (sdl) SDL_Quit();
        if (!old_cwd.empty()) {
            EXPECT_EQ(chdir(old_cwd.c_str()), 0);
        }
    }

    // Opens the window for a pass, draws one frame and reads the whole window back.
    std::vector<uint32_t> show(const Pass& p, int* w, int* h)
    {
        s->disp.sw_depth = p.depth;
        EXPECT_EQ(gui_init(s, p.mode), 1) << p.name;
        EXPECT_EQ(s->render_mode, p.mode) << p.name << " must run as itself, not as a fallback";
        draw_screen(s);
        std::vector<uint32_t> px;
        if (!render_output_size(s, w, h)) {
            ADD_FAILURE() << p.name << ": no window";
            return px;
        }
        px.resize(static_cast<size_t>(*w) * *h);
        EXPECT_EQ(render_read_pixels(s, px.data(), *w, *h), 1) << p.name;
        return px;
    }

    // Pixels of the 480 x 448 screen area that differ from the frame buffer scaled 2x.
    int screen_mismatches(const std::vector<uint32_t>& px, int w, std::string* first)
    {
        int bad = 0;
        for (int y = 0; y < 2 * ULA_HEIGHT; ++y)
            for (int x = 0; x < 2 * ULA_WIDTH; ++x) {
                const uint32_t want = ORIC_PALETTE[m->ula.frame_buffer[(y / 2) * ULA_WIDTH + x / 2]];
                const uint32_t got = px[(SCREEN_Y + y) * w + SCREEN_X + x];
                if (got != want && bad++ == 0) {
                    char s[96];
                    std::snprintf(s, sizeof s, "(%d, %d): %06X, want %06X", SCREEN_X + x, SCREEN_Y + y, got, want);
                    *first = s;
                }
            }
        return bad;
    }
};

TEST_F(RenderGui, BothRenderersShowTheFrameBufferStatusBarAndScreenshots)
{
    m = std::make_unique<Machine>();
    session_init(s, m.get());
    ASSERT_EQ(ula_init(m.get()), 1);
    for (int r = 0; r < ULA_HEIGHT; ++r)
        for (int c = 0; c < ULA_WIDTH; ++c) m->ula.frame_buffer[r * ULA_WIDTH + c] = static_cast<uint8_t>((c / 5 + r / 3) & 7);
    m->type = MACH_ATMOS;
    m->run_state = RUN_EMULATING;
    s->gui.statusbar_mode = 0;

    for (const Pass& p : PASSES) {
        SCOPED_TRACE(p.name);
        int w = 0, h = 0;
        const std::vector<uint32_t> px = show(p, &w, &h);
        ASSERT_EQ(w, OUTPUT_WIDTH);
        ASSERT_EQ(h, OUTPUT_HEIGHT);
        std::string first;
        EXPECT_EQ(screen_mismatches(px, w, &first), 0) << "first at " << first;

        // Back from the monitor's 1:1 view, the picture is whole again.
        m->run_state = RUN_MONITOR;
        draw_screen(s);
        m->run_state = RUN_EMULATING;
        draw_screen(s);
        std::vector<uint32_t> again(px.size());
        ASSERT_EQ(render_read_pixels(s, again.data(), w, h), 1);
        EXPECT_EQ(screen_mismatches(again, w, &first), 0) << "after the monitor, first at " << first;

        // The right half of the bar: the bar image with the tape icon at 616 (16-bit colours
        // are not exact, so the bar is checked in 32 bits).
        if (p.depth == 32) {
            int bad = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 320; x < OUTPUT_WIDTH; ++x) {
                    const bool tape = x >= 616 && x < 636;
                    const uint32_t want = tape ? image_pixel(IMG_TAPE_EJECTED, x - 616, y) : image_pixel(IMG_STATUSBAR, x, y);
                    bad += px[(464 + y) * w + x] != want;
                }
            EXPECT_EQ(bad, 0);
        }

        // Screenshots: 00 for the first pass; an existing file is never overwritten.
        if (p.mode == RENDER_OPENGL) {
            FILE* f = std::fopen("screenshot02.bmp", "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("keep", f);
            std::fclose(f);
        }
        const int before = s->gui.screenshot_count;
        ASSERT_EQ(take_screenshot(s), 1);
        char name[32];
        std::snprintf(name, sizeof name, "screenshot%02d.bmp", p.mode == RENDER_OPENGL ? 3 : before);
        EXPECT_NE(std::string(s->status_msg).find(name), std::string::npos) << s->status_msg;
        const std::string bytes = read_file(name);
        GuiImage shot{name, OUTPUT_WIDTH, OUTPUT_HEIGHT, nullptr};
        ASSERT_EQ(bmp_parse(&shot, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), BMP_OK) << name;
        int bad = 0;
        for (size_t i = 0; i < px.size(); ++i)
            bad += static_cast<uint32_t>((shot.pixels[3 * i] << 16) | (shot.pixels[3 * i + 1] << 8) | shot.pixels[3 * i + 2]) != px[i];
        EXPECT_EQ(bad, 0) << "the screenshot holds the window's picture";
        std::free(shot.pixels);

        // Fullscreen over the 1024 x 768 desktop (one pixel wider with OpenGL) and back.
        ASSERT_EQ(s->render.toggle_fullscreen(s), 1);
        draw_screen(s);
        EXPECT_EQ(render_output_size(s, &w, &h), 1);
        EXPECT_EQ(w, p.mode == RENDER_OPENGL ? 1025 : 1024);
        EXPECT_EQ(h, 768);
        ASSERT_EQ(s->render.toggle_fullscreen(s), 1);
        draw_screen(s);
        EXPECT_EQ(render_output_size(s, &w, &h), 1);
        EXPECT_EQ(w, OUTPUT_WIDTH);

        gui_shutdown(s);   // as a render-mode change does, keeping the window state
    }
    EXPECT_EQ(read_file("screenshot02.bmp"), "keep");
}

TEST_F(RenderGui, AtmosBootScreenInBothRenderers)
{
    const std::string rom = std::string(VM_SHARED_DIR) + "/roms/basic11b";
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    m = std::make_unique<Machine>();
    startup_defaults(m.get());
    session_init(s, m.get());
    StartupOptions o;
    startup_options_defaults(&o);
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", rom.c_str());
    ASSERT_EQ(startup_machine(m.get(), &o), 1);
    ASSERT_EQ(run_frames(m.get(), 200), 200);
    int colours = 0;
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < ULA_FRAME_BYTES; ++i)
            if (m->ula.frame_buffer[i] == c) {
                ++colours;
                break;
            }
    ASSERT_GE(colours, 2) << "the ROM has drawn its screen";

    for (const Pass& p : {PASSES[0], PASSES[2]}) {
        SCOPED_TRACE(p.name);
        int w = 0, h = 0;
        const std::vector<uint32_t> px = show(p, &w, &h);
        ASSERT_EQ(w, OUTPUT_WIDTH);
        std::string first;
        EXPECT_EQ(screen_mismatches(px, w, &first), 0) << "first at " << first;
        gui_shutdown(s);
    }
}

// Without a display the GUI does not start, says why, and nothing crashes.
TEST(RenderNoDisplay, GuiInitFailsWithAMessage)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    write_images();
    auto m = std::make_unique<Machine>();
    HostSession session;
    HostSession* s = &session;
    session_init(s, m.get());
    testing::internal::CaptureStderr();
    EXPECT_EQ(gui_init(s, RENDER_OPENGL), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SDL video failed\n"), std::string::npos) << err;
    EXPECT_NE(err.find("using software rendering"), std::string::npos) << err;
    m->run_state = RUN_EMULATING;
    draw_screen(s);
    EXPECT_EQ(take_screenshot(s), 0);
    gui_shutdown(s);
    render_teardown(s);
    SDL_Quit();
    EXPECT_EQ(chdir(cwd), 0);
}

} // namespace
