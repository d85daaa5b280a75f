// The paths a new user walks first, in the real program in a window on a private X server:
// real key events (xdotool through XTest), the real zenity dialog answered by keyboard, a real
// XDND drop. The emulated screen's text is read back as a user would: F11 copies it, and this
// process reads the clipboard as a second X client. The status message is compared pixel for
// pixel with the lines a session of our own draws.
//
// - A SEDORIC disk put in on the default Atmos (menu, recent files, drop) boots, with its drive
//   icon lit; so does one put in while the Microdisc waits for a system disc; neither ends in
//   the monitor later.
// - Video -> OpenGL after the program has run a while goes on at once, and SIGTERM ends it.
// - After a visit to the Telestrat, the Atmos comes back without the Telestrat's Microdisc.
// - CLOAD"NAME" with no file of that name says so.
// - The BD500 without its ROM says why in the window and keeps the machine that worked.
// - Software rendering draws without an OpenGL driver in the process.
// - Only files that went in are recent; Print Screen and the end of a tape recording say what
//   they wrote; warp still shows the screen and takes keys; a tape loading at real speed says
//   so beside the tape icon.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "support/images.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xdnd_drop.h"
#include "support/xvfb.h"
#include "video/render/canvas.h"

namespace {

constexpr char MAIN_WINDOW[] = "elmarune( [0-9]|$)";   // either renderer's window, not a message box
constexpr char SEDORIC_BANNER[] = "SEDORIC V4.0";

std::string copy_shared(const std::string& rel, const std::string& dir, std::string* missing)
{
    const std::string src = shared_path(rel);
    if (!file_exists(src)) {
        *missing = src;
        return "";
    }
    const std::string dst = dir + "/" + std::filesystem::path(rel).filename().string();
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
    return dst;
}

class WindowPaths : public testing::Test {
protected:
    Xvfb x;
    TempDir dir;
    TempDir media;   // the files the user picks, away from the run directory
    XTool xt;
    BackgroundProgram prog;
    unsigned long win = 0;
    bool sdl_up = false;

    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (find_in_path(tool).empty()) GTEST_SKIP() << tool << " is not installed (not found in PATH)";
        std::string why;
        ASSERT_TRUE(x.start(&why)) << why;
        std::string missing;
        if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
        xt.cwd = dir.path;
        xt.env = {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                  "LIBGL_ALWAYS_SOFTWARE=1"};
    }
    void TearDown() override
    {
        prog.kill_now();
        if (sdl_up) SDL_Quit();
    }

    void need(const std::vector<std::string>& roms)
    {
        std::string missing;
        if (!link_shared_roms(dir.path, roms, &missing)) GTEST_SKIP() << "missing " << missing;
    }
    std::string sedoric_disk()
    {
        std::string missing;
        const std::string disk = copy_shared("testdata/media/SEDORIC4.DSK", media.path, &missing);
        if (disk.empty()) ADD_FAILURE() << "missing " << missing;
        return disk;
    }

    void start_window(const std::vector<std::string>& args, const char* renderer = "soft")
    {
        std::vector<std::string> argv = {VM_PROGRAM, "-R", renderer};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(prog.start(argv, dir.path, xt.env));
        win = xt.find(MAIN_WINDOW, 20000);
        ASSERT_NE(win, 0u) << "no window came; the program said: " << prog.err();
        xt.run({"mousemove", "0", "0"});
    }
    void start(const std::vector<std::string>& args = {}, const char* renderer = "soft")
    {
        start_window(args, renderer);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(screen_shows("Ready")) << "the machine did not start";
    }
    void find_new_window()
    {
        const unsigned long old = win;
        poll_until(20000, [&] {
            win = xt.find(MAIN_WINDOW, 200);
            return win != 0 && win != old;
        });
        ASSERT_TRUE(win != 0 && win != old) << "the window was not made again; the program said: " << prog.err();
    }

    void keys(const std::vector<std::string>& names, int delay_ms = 60) { xt.keys(win, names, delay_ms); }

    bool sdl_client()
    {
        if (sdl_up) return true;
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        sdl_up = SDL_Init(SDL_INIT_VIDEO) == 0;
        return sdl_up;
    }
    std::string clipboard()
    {
        char* t = SDL_GetClipboardText();
        std::string text = t ? t : "";
        SDL_free(t);
        return text;
    }
    // F11 until the copied text screen holds `wanted`.
    testing::AssertionResult screen_shows(const std::string& wanted, int timeout_ms = 10000)
    {
        if (!sdl_client()) return testing::AssertionFailure() << "no SDL client: " << SDL_GetError();
        std::string last;
        const bool ok = poll_until(timeout_ms, [&] {
            SDL_SetClipboardText("not copied");
            keys({"F11"});
            last = clipboard();
            return last.find(wanted) != std::string::npos;
        });
        if (ok) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the copied screen never held '" << wanted << "'; last copy:\n" << last;
    }
    // The screen still copies (so the machine is emulating, not in the monitor) and holds
    // `wanted` after `ms` more milliseconds.
    testing::AssertionResult still_shows_after(const std::string& wanted, int ms)
    {
        sleep_ms(ms);
        return screen_shows(wanted, 3000);
    }

    // The path typed into the dialog's location entry (an open dialog) or its name entry,
    // which has the focus (a save dialog).
    void answer_dialog(const std::string& path, bool save = false)
    {
        const unsigned long dialog = xt.find_class("zenity", 15000);
        ASSERT_NE(dialog, 0u) << "no file dialog came";
        sleep_ms(500);   // the dialog takes its keys once it has drawn itself
        xt.keys(dialog, {save ? "ctrl+a" : "ctrl+l"});
        xt.type(dialog, path);
        xt.keys(dialog, {"Return"});
        // The first Return may only close the entry's completion list.
        if (save && !poll_until(1500, [&] { return xt.find_class("zenity", 0) == 0; })) xt.keys(dialog, {"Return"});
        ASSERT_TRUE(poll_until(10000, [&] { return xt.find_class("zenity", 0) == 0; })) << "the dialog stayed open";
    }

    // The pixels of the window's rectangle equal to those of `want` there.
    testing::AssertionResult window_rect_is(const Picture& want, int x0, int y0, int w, int h, int timeout_ms = 8000)
    {
        int wrong = -1;
        std::string why;
        poll_until(timeout_ms, [&] {
            Picture got;
            if (!x_capture(x.display, win, &got, &why)) return false;
            if (got.width < x0 + w || got.height < y0 + h) return false;
            wrong = 0;
            for (int y = y0; y < y0 + h; ++y)
                for (int xx = x0; xx < x0 + w; ++xx) wrong += got.at(xx, y) != want.at(xx - x0, y - y0);
            return wrong == 0;
        });
        if (wrong == 0) return testing::AssertionSuccess();
        if (wrong < 0) return testing::AssertionFailure() << "the window was not read: " << why;
        return testing::AssertionFailure() << wrong << " pixels differ in (" << x0 << ", " << y0 << ") " << w << " x " << h;
    }

    // The status message as the program draws it at (320, 0): its wrapped lines, white on black.
    testing::AssertionResult status_shows(const std::string& text, int timeout_ms = 8000)
    {
        StatusLines lines;
        const int n = status_wrap(text.c_str(), &lines);
        std::vector<uint32_t> pixels(static_cast<size_t>(320) * CELL_H * n, 0);
        Canvas c;
        canvas_attach(&c, reinterpret_cast<uint8_t*>(pixels.data()), 320 * 4, 320, CELL_H * n, 4);
        canvas_fill(&c, 0, 0, 320, CELL_H * n, c.gui[0]);
        for (int i = 0; i < n; ++i) canvas_text(&c, 0, i * CELL_H, lines.text[i], STATUS_COLS, c.gui[1], c.gui[0], 0);
        Picture want{320, CELL_H * n, {}};
        for (uint32_t p : pixels) want.rgb.push_back(canvas_unmap(4, p));
        return window_rect_is(want, 320, 0, 320, CELL_H * n, timeout_ms);
    }

    std::string recent_file() { return dir.path + "/.config/velmarune/recent"; }
};

// --- A disk put in on the default Atmos --------------------------------------------------------

enum class Way { MENU, RECENT, DROP };
struct DiskWay {
    const char* name;
    Way way;
};
void PrintTo(const DiskWay& w, std::ostream* os) { *os << w.name; }

class DiskOnAtmos : public WindowPaths, public testing::WithParamInterface<DiskWay> {};

TEST_P(DiskOnAtmos, BootsWithItsDriveIconAndKeepsRunning)
{
    need({"microdis"});
    if (GetParam().way == Way::MENU && find_in_path("zenity").empty()) GTEST_SKIP() << "zenity is not installed";
    const std::string disk = sedoric_disk();
    if (disk.empty()) return;
    if (GetParam().way == Way::RECENT) {
        std::filesystem::create_directories(dir.path + "/.config/velmarune");
        std::ofstream(recent_file()) << disk << "\n";
    }
    start();
    if (HasFatalFailure()) return;
    switch (GetParam().way) {
    case Way::MENU:
        keys({"F1", "0"});
        answer_dialog(disk);
        break;
    case Way::RECENT:
        // The recent files follow "Quit" at the end of the Main Menu, which opens on "Back".
        keys({"F1", "Down", "Down", "Down", "Return"});
        break;
    case Way::DROP: {
        std::string why;
        ASSERT_TRUE(xdnd_drop_file(x.display, win, disk, &why)) << why;
        break;
    }
    }
    if (HasFatalFailure()) return;
    EXPECT_TRUE(screen_shows(SEDORIC_BANNER, 30000)) << "the disk did not boot";
    // The status bar (F5) shows drive 0 with its disk, not empty.
    keys({"F5"});
    Picture ejected;
    ASSERT_TRUE(read_bmp(std::string(VM_SOURCE_DIR) + "/images/disk_ejected.bmp", &ejected));
    Picture got;
    std::string why;
    bool lit = false;
    poll_until(5000, [&] {
        if (!x_capture(x.display, win, &got, &why) || got.height < 480) return false;
        int same = 0;
        for (int y = 0; y < 16; ++y)
            for (int xx = 0; xx < 18; ++xx) same += got.at(538 + xx, 464 + y) == ejected.at(xx, y);
        lit = same < 18 * 16;
        return lit;
    });
    EXPECT_TRUE(lit) << "drive 0 shows no disk";
    EXPECT_TRUE(still_shows_after(SEDORIC_BANNER, 10000)) << "the machine stopped after the boot";
}

const DiskWay DISK_WAYS[] = {{"Menu", Way::MENU}, {"Recent", Way::RECENT}, {"Drop", Way::DROP}};
INSTANTIATE_TEST_SUITE_P(Ways, DiskOnAtmos, testing::ValuesIn(DISK_WAYS),
                         [](const testing::TestParamInfo<DiskWay>& i) { return std::string(i.param.name); });

// With the Microdisc from the start and no disk, its EPROM asks for a system disc; the disk
// put in then boots, and the machine is still running ten seconds later.
TEST_F(WindowPaths, DiskPutInWhileTheMicrodiscWaitsBoots)
{
    need({"microdis"});
    const std::string disk = sedoric_disk();
    if (disk.empty()) return;
    start_window({"-k", "microdisc"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(screen_shows("insert system disc"));
    std::string why;
    ASSERT_TRUE(xdnd_drop_file(x.display, win, disk, &why)) << why;
    EXPECT_TRUE(screen_shows(SEDORIC_BANNER, 30000)) << "the disk did not boot";
    EXPECT_TRUE(still_shows_after(SEDORIC_BANNER, 10000)) << "the machine stopped after the boot";
}

// --- Render-mode switch after a while --------------------------------------------------------

// The switch starts SDL again, whose tick count starts again from 0: the program must go on at
// once (the text typed after it shows), and SIGTERM must end it.
TEST_F(WindowPaths, OpenGlAfterAWhileGoesOnAndEndsOnSigterm)
{
    start();
    if (HasFatalFailure()) return;
    sleep_ms(25000);
    keys({"F1", "v", "o"});
    find_new_window();
    if (HasFatalFailure()) return;
    keys({"p", "r", "i", "n", "t", "space", "9", "9", "minus", "7", "5", "Return"}, 150);
    EXPECT_TRUE(screen_shows(" 24", 10000)) << "the machine does not run after the switch";
    ASSERT_EQ(kill(prog.pid, SIGTERM), 0);
    EXPECT_TRUE(prog.wait(10000)) << "SIGTERM did not end the program";
}

// SIGTERM while a file dialog is open ends the program, and the dialog with it.
TEST_F(WindowPaths, SigtermEndsTheProgramDuringAFileDialog)
{
    if (find_in_path("zenity").empty()) GTEST_SKIP() << "zenity is not installed";
    start();
    if (HasFatalFailure()) return;
    keys({"F1", "t"});
    ASSERT_NE(xt.find_class("zenity", 15000), 0u) << "no file dialog came";
    ASSERT_EQ(kill(prog.pid, SIGTERM), 0);
    EXPECT_TRUE(prog.wait(10000)) << "SIGTERM did not end the program";
    EXPECT_TRUE(poll_until(10000, [&] { return xt.find_class("zenity", 0) == 0; })) << "the dialog stayed open";
}

// --- Machine switches ------------------------------------------------------------------------

TEST_F(WindowPaths, AtmosAfterTheTelestratHasNoMicrodisc)
{
    need({"telmon24", "hyperbas", "teleass", "microdis"});
    start();
    if (HasFatalFailure()) return;
    keys({"F1", "h", "4"});
    ASSERT_TRUE(screen_shows("TELEMON", 20000)) << "the Telestrat did not start";
    keys({"F1", "h", "3"});
    EXPECT_TRUE(screen_shows("ORIC EXTENDED BASIC", 20000)) << "the Atmos did not start its BASIC";
    EXPECT_TRUE(screen_shows("Ready", 10000));
    EXPECT_EQ(clipboard().find("insert system disc"), std::string::npos) << clipboard();
}

// --- Messages of the broken paths ------------------------------------------------------------

TEST_F(WindowPaths, CloadOfANameWithNoFileSaysSo)
{
    std::filesystem::create_directory(dir.path + "/tapes");
    start();
    if (HasFatalFailure()) return;
    keys({"F1", "Escape"});
    keys({"c", "l", "o", "a", "d", "shift+apostrophe", "n", "o", "n", "e", "shift+apostrophe", "Return"}, 150);
    EXPECT_TRUE(screen_shows("Searching"));
    EXPECT_TRUE(status_shows("No tape file 'NONE' in 'tapes'"));
}

TEST_F(WindowPaths, Bd500WithoutItsRomSaysWhyAndKeepsTheMachine)
{
    // Both renderers draw the long message on its lines.
    for (const char* renderer : {"soft", "opengl"}) {
        SCOPED_TRACE(renderer);
        prog.kill_now();
        start({}, renderer);
        if (HasFatalFailure()) return;
        keys({"F1", "h", "b"});
        EXPECT_TRUE(status_shows("Unable to open 'roms/bd500.rom': No such file or directory"));
        keys({"p", "r", "i", "n", "t", "space", "9", "9", "minus", "5", "7", "Return"}, 150);
        EXPECT_TRUE(screen_shows(" 42")) << "the machine that worked is gone";
    }
}

// --- Messages -------------------------------------------------------------------------------

// A tape named at start that cannot be read is not offered again in the recent files; the disk
// that did go in is.
TEST_F(WindowPaths, OnlyStartFilesThatWentInAreRecent)
{
    need({"microdis"});
    const std::string disk = sedoric_disk();
    if (disk.empty()) return;
    const std::string broken = media.path + "/broken.tap";
    std::ofstream(broken) << "not a tape at all";
    start_window({disk, "-t", broken});
    if (HasFatalFailure()) return;
    // The unreadable tape is reported in a box, when the server can show one.
    if (const unsigned long box = xt.find("Velmarune Request", 5000)) xt.keys(box, {"Return"});
    ASSERT_TRUE(screen_shows(SEDORIC_BANNER, 30000));
    EXPECT_EQ(read_file(recent_file()), disk + "\n");
}

TEST_F(WindowPaths, PrintScreenSaysWhatItWrote)
{
    start();
    if (HasFatalFailure()) return;
    keys({"Print"});
    EXPECT_TRUE(status_shows("Screenshot written to screenshot00.bmp"));
    EXPECT_TRUE(file_exists(dir.path + "/screenshot00.bmp"));
}

TEST_F(WindowPaths, TapeRecordingSaysWhereItWentAtItsEnd)
{
    if (find_in_path("zenity").empty()) GTEST_SKIP() << "zenity is not installed";
    start();
    if (HasFatalFailure()) return;
    const std::string file = media.path + "/rec.ort";
    keys({"F9"});
    answer_dialog(file, true);
    if (HasFatalFailure()) return;
    keys({"F9"});
    EXPECT_TRUE(status_shows(std::string("\x0f\x10 Recorded to '") + file + "'"));
    EXPECT_TRUE(file_exists(file));
}

// In warp the window goes on showing the running machine (a program printing a count) and
// takes the keys that leave warp and copy the screen. (Typing itself is no test in warp: a key
// held for a few milliseconds is held for seconds of the machine's time, and repeats.)
TEST_F(WindowPaths, WarpShowsTheScreenAndTakesKeys)
{
    start();
    if (HasFatalFailure()) return;
    keys({"1", "0", "space", "i", "equal", "i", "minus", "1", "Return", "2", "0", "space", "p", "r", "i", "n", "t",
          "space", "i", "Return", "3", "0", "space", "g", "o", "t", "o", "space", "1", "0", "Return", "r", "u", "n",
          "Return"},
         150);
    keys({"F6"});
    Picture first, later;
    std::string why;
    ASSERT_TRUE(poll_until(3000, [&] { return x_capture(x.display, win, &first, &why); })) << why;
    const bool moved = poll_until(5000, [&] { return x_capture(x.display, win, &later, &why) && later.rgb != first.rgb; });
    EXPECT_TRUE(moved) << "the window stood still in warp";
    keys({"F6"});
    EXPECT_TRUE(screen_shows("-")) << "the count is not printed";
}

// A tape loading at real speed (turbo tape off) says so beside the tape icon, on the bar's
// line, in both renderers. The tape holds sync bytes and no header, so the ROM keeps searching
// with the motor on.
TEST_F(WindowPaths, RealSpeedLoadingIsShownBesideTheTapeIcon)
{
    const std::string blank = media.path + "/blank.tap";
    std::ofstream(blank, std::ios::binary) << std::string(3, '\x16') << std::string(20000, '\x55');
    Picture bar;
    ASSERT_TRUE(read_bmp(std::string(VM_SOURCE_DIR) + "/images/statusbar.bmp", &bar));
    const int w = static_cast<int>(sizeof TAPE_NOTE - 1) * CELL_W;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * 16, 0);
    Canvas c;
    canvas_attach(&c, reinterpret_cast<uint8_t*>(pixels.data()), w * 4, w, 16, 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = canvas_map(4, bar.at(TAPE_NOTE_X + x, y));
    canvas_text(&c, 0, 2, TAPE_NOTE, static_cast<int>(sizeof TAPE_NOTE), c.gui[1], 0, 1);
    Picture want{w, 16, {}};
    for (uint32_t p : pixels) want.rgb.push_back(canvas_unmap(4, p));
    for (const char* renderer : {"soft", "opengl"}) {
        SCOPED_TRACE(renderer);
        prog.kill_now();
        start_window({"--turbotape", "off", "-t", blank}, renderer);
        if (HasFatalFailure()) return;
        sleep_ms(1500);
        keys({"F5", "F5"}, 200);   // the bar without the speed readout
        EXPECT_TRUE(window_rect_is(want, TAPE_NOTE_X, 464, w, 16, 15000));
    }
}

// --- Software rendering without OpenGL ------------------------------------------------------

// No OpenGL driver (Mesa's GLX or DRI libraries) is mapped into the process, and no driver
// threads run beside the main thread and SDL's few.
TEST_F(WindowPaths, SoftwareRenderingLoadsNoOpenGlDriver)
{
    start();
    if (HasFatalFailure()) return;
    const std::string maps = read_file("/proc/" + std::to_string(prog.pid) + "/maps");
    ASSERT_FALSE(maps.empty());
    for (const char* lib : {"libGLX_mesa", "_dri.so", "libgallium", "libLLVM", "swrast"})
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is loaded";
    int threads = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(prog.pid) + "/task")) {
        (void)e;
        ++threads;
    }
    EXPECT_LE(threads, 4);
}

} // namespace
