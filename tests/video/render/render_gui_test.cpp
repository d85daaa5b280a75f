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
#include "host/emu_event.h"
#include "host/host_session.h"
#include "support/xvfb.h"
#include "video/render/render_state.h"
#include "video/render/window.h"

namespace {

uint32_t image_pixel(int image, int x, int y)
{
    return (((image * 16 + x) & 0xFF) << 16) | (((y * 8) & 0xFF) << 8) | ((x * 3 + image) & 0xFF);
}

// The fifteen GUI images in images/ of the working directory (which the tests name as the
// program's data folder), each with its own pattern.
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
    const char* screen = "1024x768x24";
    std::unique_ptr<TempDir> dir;
    std::string old_cwd;
    std::unique_ptr<Machine> m;
    HostSession session;
    HostSession* s = &session;
    bool sdl = false;

    void SetUp() override
    {
        std::string why;
        if (!x.start(&why, screen)) {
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
        // The patterned images, not the ones beside the program.
        setenv("VELMARUNE_DATA", dir->path.c_str(), 1);
    }

    void TearDown() override
    {
        if (m) {
            gui_shutdown(s);
            render_teardown(s);
            shutdown_all(m.get());
        }
        if (sdl) SDL_Quit();
        unsetenv("VELMARUNE_DATA");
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

// A 16:9 desktop, so that a doubled window fits and fullscreen has bars at the sides.
class ResizeGui : public RenderGui {
protected:
    ResizeGui() { screen = "2048x1152x24"; }

    // Resizes the window and hands its events to the window handler, until the renderer's
    // output has the new size (bounded: a server that never answers fails the test).
    bool resize(int w, int h)
    {
        SDL_SetWindowSize(s->render_state->window, w, h);
        s->gui.force_present = 0;
        for (int tries = 0; tries < 300; ++tries) {
            SDL_Event ev;
            while (SDL_PollEvent(&ev))
                if (ev.type == SDL_WINDOWEVENT) window_event(s, &ev);
            int ow = 0, oh = 0;
            if (render_output_size(s, &ow, &oh) && ow == w && oh == h && s->gui.force_present) return true;
            SDL_Delay(10);
        }
        return false;
    }

    struct Mismatches {
        int bars = 0;   // bar pixels that are not black
        int near = 0;   // picture pixels at a boundary that show their neighbour's plane pixel
        int far = 0;    // picture pixels that show anything else
        std::string first;
    };

    // The window against the 640 x 480 picture `ref` placed in its letterbox (without the bar's
    // rows, `with_bar` false, where pixel centres fall on plane boundaries).
    static constexpr int BAR_TOP = 464;
    Mismatches compare(const std::vector<uint32_t>& px, int w, int h, const std::vector<uint32_t>& ref,
                       bool with_bar = true)
    {
        Mismatches r;
        const WindowRect box = letterbox_rect(w, h, OUTPUT_WIDTH, OUTPUT_HEIGHT);
        auto at = [&](int x, int y) {
            x = x < 0 ? 0 : x >= OUTPUT_WIDTH ? OUTPUT_WIDTH - 1 : x;
            y = y < 0 ? 0 : y >= OUTPUT_HEIGHT ? OUTPUT_HEIGHT - 1 : y;
            return ref[static_cast<size_t>(y) * OUTPUT_WIDTH + x];
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t got = px[static_cast<size_t>(y) * w + x];
                int qx, qy;
                if (!letterbox_to_plane(box, OUTPUT_WIDTH, OUTPUT_HEIGHT, x, y, &qx, &qy)) {
                    r.bars += got != 0;
                    continue;
                }
                if (got == at(qx, qy)) continue;
                // A scaler that rounds a boundary the other way shows the plane pixel next to
                // this one, or that of the window pixel next to this one.
                bool neighbour = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx, ny;
                        letterbox_to_plane(box, OUTPUT_WIDTH, OUTPUT_HEIGHT, x + dx, y + dy, &nx, &ny);
                        neighbour |= got == at(nx, ny) || got == at(qx + dx, qy + dy);
                    }
                // Where a pixel's centre falls on a plane boundary, the bar and the texts over
                // it may each round their own way: their mixtures are not checked there.
                if (!neighbour && !with_bar && qy >= BAR_TOP) continue;
                if (neighbour) {
                    ++r.near;
                } else if (r.far++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d) on plane (%d, %d): %06X, want %06X", x, y, qx, qy, got,
                                  at(qx, qy));
                    r.first = text;
                }
            }
        return r;
    }

    std::vector<uint32_t> read_window(int* w, int* h)
    {
        std::vector<uint32_t> px;
        if (!render_output_size(s, w, h)) return px;
        px.resize(static_cast<size_t>(*w) * *h);
        if (!render_read_pixels(s, px.data(), *w, *h)) px.clear();
        return px;
    }
};

TEST_F(ResizeGui, ResizedAndFullscreenWindowsShowThePictureLetterboxed)
{
    m = std::make_unique<Machine>();
    session_init(s, m.get());
    ASSERT_EQ(ula_init(m.get()), 1);
    // Stripes one frame pixel wide in both directions: any misplaced column or row shows.
    for (int r = 0; r < ULA_HEIGHT; ++r)
        for (int c = 0; c < ULA_WIDTH; ++c) m->ula.frame_buffer[r * ULA_WIDTH + c] = static_cast<uint8_t>((c + 3 * r) % 7 + 1);
    m->type = MACH_ATMOS;
    m->run_state = RUN_EMULATING;
    s->gui.statusbar_mode = 0;

    // Sizes whose picture is 128k x 96k pixels put no window pixel's centre on a boundary of
    // the plane's pixels, so that every pixel has one right answer; the odd size has such
    // centres.
    const struct {
        const char* name;
        int w, h;
        bool whole_steps;   // scaled by a whole factor: every pixel exact
        bool exact_centres;
    } sizes[] = {
        {"doubled", 1280, 960, true, true},
        {"wider, bars left and right", 1100, 672, false, true},
        {"taller, bars above and below", 768, 700, false, true},
        {"smaller, bars above and below", 512, 500, false, true},
        {"odd size", 641, 479, false, false},
    };
    for (const Pass& p : {PASSES[0], PASSES[1], PASSES[2]}) {
        SCOPED_TRACE(p.name);
        int w = 0, h = 0;
        const std::vector<uint32_t> ref = show(p, &w, &h);
        ASSERT_EQ(w, OUTPUT_WIDTH);
        ASSERT_EQ(h, OUTPUT_HEIGHT);
        ASSERT_NE(SDL_GetWindowFlags(s->render_state->window) & SDL_WINDOW_RESIZABLE, 0u);
        for (const auto& size : sizes) {
            SCOPED_TRACE(size.name);
            ASSERT_TRUE(resize(size.w, size.h)) << "the window did not take its new size";
            draw_screen(s);
            const std::vector<uint32_t> px = read_window(&w, &h);
            ASSERT_FALSE(px.empty());
            const Mismatches r = compare(px, w, h, ref, size.exact_centres);
            EXPECT_EQ(r.bars, 0) << "the bars are black";
            EXPECT_EQ(r.far, 0) << "first at " << r.first;
            // Scaled by whole steps, no boundary is in doubt.
            if (size.whole_steps) {
                EXPECT_EQ(r.near, 0);
            }

            // Screenshots hold the output picture, not the window: exact where the window's
            // picture is scaled by whole steps.
            std::vector<uint32_t> picture(static_cast<size_t>(OUTPUT_WIDTH) * OUTPUT_HEIGHT);
            ASSERT_EQ(render_read_picture(s, picture.data()), 1);
            if (size.whole_steps) {
                EXPECT_TRUE(picture == ref) << "the picture read back out of the letterbox";
            }
            ASSERT_EQ(write_window_bmp(s, "resized.bmp"), 1);
            const std::string bytes = read_file("resized.bmp");
            GuiImage shot{"resized.bmp", OUTPUT_WIDTH, OUTPUT_HEIGHT, nullptr};
            ASSERT_EQ(bmp_parse(&shot, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), BMP_OK);
            std::free(shot.pixels);
        }

        // Fullscreen over the 16:9 desktop: the picture letterboxed between black bars.
        ASSERT_EQ(s->render.toggle_fullscreen(s), 1);
        draw_screen(s);
        const std::vector<uint32_t> full = read_window(&w, &h);
        ASSERT_FALSE(full.empty());
        EXPECT_EQ(h, 1152);
        const WindowRect box = letterbox_rect(w, h, OUTPUT_WIDTH, OUTPUT_HEIGHT);
        EXPECT_EQ(box.w, 1536);
        const Mismatches r = compare(full, w, h, ref);
        EXPECT_EQ(r.bars, 0) << "fullscreen bars";
        EXPECT_EQ(r.far, 0) << "fullscreen, first at " << r.first;
        ASSERT_EQ(s->render.toggle_fullscreen(s), 1);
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
