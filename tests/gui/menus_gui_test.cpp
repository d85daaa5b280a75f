// The menus of the real program in a window on a private X server, driven with xdotool: the
// Main Menu as F1 shows it must be the panel a session of our own draws; "Insert tape..." runs
// the real zenity dialog, and the path typed into it inserts the tape that CLOAD"" then loads,
// while Escape in the dialog changes nothing; "Insert disk 0..." with a disk made for another
// interface asks in the real message box, answered by keyboard: Yes switches and boots the disk,
// No keeps the interface and boots nothing; the render-mode switch and the
// on-screen keyboard leave F11's copy of the text screen working. The screen's text is read
// back the way a user would: F11 copies it, and this process reads the clipboard as a second
// X client.
//
// Also here, without a display: a file dropped on the window (an SDL_DROPFILE event) goes
// through the windowed main loop's dispatch into the detection flows.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "gui/menu_actions.h"
#include "gui/menus.h"
#include "host/host_session.h"
#include "host/main_loop.h"
#include "host/run_states.h"
#include "support/images.h"
#include "support/run_dir.h"
#include "support/run_program.h"
#include "support/x_window.h"
#include "support/xvfb.h"
#include "video/render/canvas.h"

namespace {

constexpr int WINDOW_W = 640, WINDOW_H = 480;
constexpr char MAIN_WINDOW[] = "elmarune( [0-9]|$)";   // either renderer's window, not a message box

// A picture of the whole window as this process draws it, and the rectangle to compare.
struct Expected {
    Picture pic;
    int x = 0, y = 0, w = 0, h = 0;
};

// Menu `index` of a fresh session whose machine is of `type` with disk interface `drive`,
// opened as the program opens it (the Hardware options from the Main Menu's "H").
Expected menu_as_drawn(int index, MachineType type, int drive)
{
    auto mp = std::make_unique<Machine>();
    Machine* m = mp.get();
    startup_defaults(m);
    HostSession s;
    session_init(&s, m);
    render_ops_none(&s.render);
    menus_init(&s);
    m->type = type;
    m->drive_type = drive;
    s.render_mode = RENDER_SOFT;
    menu_refresh(&s);
    menu_open(&s, index);
    Expected e;
    const TextPanel* p = panel_get(&s, PANEL_MENU);
    if (!p) return e;
    std::vector<uint32_t> pixels(static_cast<size_t>(WINDOW_W) * WINDOW_H, 0);
    Canvas c;
    canvas_attach(&c, reinterpret_cast<uint8_t*>(pixels.data()), WINDOW_W * 4, WINDOW_W, WINDOW_H, 4);
    canvas_panel(&c, p, p->x, p->y);
    e = {Picture{WINDOW_W, WINDOW_H, {}}, p->x, p->y, p->cols * CELL_W, p->rows * CELL_H};
    for (uint32_t px : pixels) e.pic.rgb.push_back(canvas_unmap(4, px));
    gui_shutdown(&s);
    return e;
}

int differences(const Picture& got, const Expected& want)
{
    if (got.width < want.x + want.w || got.height < want.y + want.h) return want.w * want.h;
    int n = 0;
    for (int y = want.y; y < want.y + want.h; ++y)
        for (int x = want.x; x < want.x + want.w; ++x) n += got.at(x, y) != want.pic.at(x, y);
    return n;
}

std::string copy_shared(const std::string& rel, const std::string& dir, std::string* missing)
{
    const std::string src = shared_path(rel);
    if (!file_exists(src)) {
        *missing = src;
        return "";
    }
    const std::string dst = dir + "/" + std::filesystem::path(rel).filename().string();
    std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
    // The shared files are read-only, and so is a plain copy: the copy is the user's, to write.
    std::filesystem::permissions(dst, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return dst;
}

class MenusGui : public testing::Test {
protected:
    Xvfb x;
    TempDir dir;
    TempDir media;   // the files the dialogs are given, away from the run directory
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

    void need_zenity()
    {
        if (find_in_path("zenity").empty()) GTEST_SKIP() << "zenity is not installed (not found in PATH)";
    }

    // Starts the program with the renderer and waits for its window only.
    void start_window(const std::vector<std::string>& args, const char* renderer = "soft")
    {
        std::vector<std::string> argv = {VM_PROGRAM, "-R", renderer};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(prog.start(argv, dir.path, xt.env));
        win = xt.find(MAIN_WINDOW, 20000);
        ASSERT_NE(win, 0u) << "no window came; the program said: " << prog.err();
        // The pointer away from the window: the menus follow it, and a dialog that closes
        // over the window hands the window a pointer motion.
        xt.run({"mousemove", "0", "0"});
    }

    // Starts the program with software rendering and waits for BASIC's prompt.
    void start(const std::vector<std::string>& args = {})
    {
        start_window(args);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(screen_shows("Ready")) << "the machine did not boot";
    }

    // A window of the program again after it was destroyed and made anew.
    void find_new_window()
    {
        const unsigned long old = win;
        poll_until(10000, [&] {
            win = xt.find(MAIN_WINDOW, 200);
            return win != 0 && win != old;
        });
        ASSERT_TRUE(win != 0 && win != old) << "the window was not made again; the program said: " << prog.err();
    }

    void keys(const std::vector<std::string>& names) { xt.keys(win, names); }

    // Polls the window until the rectangle is the expected picture; false with the count of
    // wrong pixels of the last read.
    testing::AssertionResult window_shows(const Expected& want, int timeout_ms = 5000)
    {
        int wrong = -1;
        std::string why;
        poll_until(timeout_ms, [&] {
            Picture got;
            if (!x_capture(x.display, win, &got, &why)) {
                // The window may have been made anew (the renderer starts again).
                if (const unsigned long now = xt.find(MAIN_WINDOW, 0)) win = now;
                return false;
            }
            wrong = differences(got, want);
            return wrong == 0;
        });
        if (wrong == 0) return testing::AssertionSuccess();
        if (wrong < 0) return testing::AssertionFailure() << why;
        return testing::AssertionFailure() << wrong << " of " << want.w * want.h << " pixels differ in the rectangle ("
                                           << want.x << ", " << want.y << ") " << want.w << " x " << want.h;
    }

    // This process as a second client of the display, for the clipboard.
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

    // F11 until the text screen copied to the clipboard holds `wanted`; the clipboard is first
    // given a text of our own, so that what is read was copied after the key.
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

    // Opens the Main Menu with F1 and waits until it is drawn.
    void open_main_menu()
    {
        keys({"F1"});
        ASSERT_TRUE(window_shows(menu_as_drawn(MENU_MAIN, MACH_ATMOS, DRV_NONE)));
    }

    // The dialog the program started, with the path typed into its location entry.
    void answer_dialog(const std::string& path)
    {
        const unsigned long dialog = xt.find_class("zenity", 15000);
        ASSERT_NE(dialog, 0u) << "no file dialog came";
        if (path.empty()) {
            xt.keys(dialog, {"Escape"});
        } else {
            xt.keys(dialog, {"ctrl+l"});
            xt.type(dialog, path);
            xt.keys(dialog, {"Return"});
        }
        ASSERT_TRUE(poll_until(10000, [&] { return xt.find_class("zenity", 0) == 0; })) << "the dialog stayed open";
    }

    void type_cload() { xt.keys(win, {"c", "l", "o", "a", "d", "shift+apostrophe", "shift+apostrophe", "Return"}, 150); }

    std::string recent_list() { return read_file(dir.path + "/.config/velmarune/recent"); }
};

TEST_F(MenusGui, F1ShowsTheMainMenuAsDrawnInProcessAndEscapeLeavesIt)
{
    start();
    open_main_menu();
    keys({"Escape"});
    EXPECT_FALSE(window_shows(menu_as_drawn(MENU_MAIN, MACH_ATMOS, DRV_NONE), 300)) << "the menu stayed on screen";
    EXPECT_TRUE(screen_shows("Ready"));
}

// Pixels outside the rectangle that differ between two pictures of the window.
int differences_outside(const Picture& a, const Picture& b, const Expected& hole)
{
    if (a.width != b.width || a.height != b.height) return a.width * a.height;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const bool inside = x >= hole.x && x < hole.x + hole.w && y >= hole.y && y < hole.y + hole.h;
            n += !inside && a.at(x, y) != b.at(x, y);
        }
    return n;
}

// F1 while the machine still boots: around the panel the window keeps the picture it showed
// just before, in both renderers. The key goes while that picture holds still (the boot's
// first screen lasts about two seconds), so that the machine cannot have moved on under it.
TEST_F(MenusGui, F1EarlyAfterStartKeepsTheEmulatedPictureAroundThePanel)
{
    const Expected panel = menu_as_drawn(MENU_MAIN, MACH_ATMOS, DRV_NONE);
    for (const char* renderer : {"soft", "opengl"}) {
        SCOPED_TRACE(renderer);
        prog.kill_now();
        start_window({}, renderer);
        if (HasFatalFailure()) return;
        Picture before, later;
        std::string why;
        const bool still = poll_until(5000, [&] {
            if (!x_capture(x.display, win, &before, &why)) return false;
            const bool lit = std::any_of(before.rgb.begin(), before.rgb.end(), [](uint32_t p) { return p != 0; });
            sleep_ms(200);
            return lit && x_capture(x.display, win, &later, &why) && later.rgb == before.rgb;
        });
        ASSERT_TRUE(still) << "the window never held a picture still: " << why;
        keys({"F1"});
        ASSERT_TRUE(window_shows(panel));
        Picture menu;
        ASSERT_TRUE(x_capture(x.display, win, &menu, &why)) << why;
        EXPECT_EQ(differences_outside(menu, later, panel), 0) << "the picture around the panel is not the one shown before F1";
        EXPECT_TRUE(screen_shows("Ready", 20000)) << "the machine did not boot after the menu";
    }
}

TEST_F(MenusGui, InsertTapeThroughTheDialogThenCloadLoadsIt)
{
    need_zenity();
    std::string missing;
    const std::string tape = copy_shared("testdata/media/Encounter.tap", media.path, &missing);
    if (tape.empty()) GTEST_SKIP() << "missing " << missing;
    start();
    open_main_menu();
    keys({"t"});
    answer_dialog(tape);
    // Back to emulation with the tape in: the ROM finds the program on it.
    type_cload();
    EXPECT_TRUE(screen_shows("Loading", 20000));
    EXPECT_TRUE(screen_shows("ENCOUNTER", 20000));
    EXPECT_EQ(recent_list(), tape + "\n");
}

TEST_F(MenusGui, CancellingTheTapeDialogChangesNothing)
{
    need_zenity();
    start();
    open_main_menu();
    keys({"t"});
    answer_dialog("");
    // The menu is still up as it was, with no question or notice.
    ASSERT_TRUE(window_shows(menu_as_drawn(MENU_MAIN, MACH_ATMOS, DRV_NONE)));
    EXPECT_EQ(xt.find("Velmarune Request", 500), 0u) << "a message box came after the cancel";
    keys({"Escape"});
    type_cload();
    EXPECT_TRUE(screen_shows("Searching"));
    EXPECT_TRUE(screen_shows("CLOAD"));
    EXPECT_EQ(clipboard().find("Loading"), std::string::npos) << "a tape was loaded";
    EXPECT_FALSE(file_exists(dir.path + "/.config/velmarune/recent")) << recent_list();
}

// "Save snapshot..." and "Load snapshot..." through the real dialogs: the machine saved with
// " 42" on its screen comes back after the screen was cleared. Neither entry has a key: the
// cursor goes to it from "Back", where the menu opens, and stays on it for the next opening.
TEST_F(MenusGui, SnapshotSavedAndLoadedThroughTheDialogs)
{
    need_zenity();
    start();
    xt.keys(win, {"p", "r", "i", "n", "t", "space", "9", "9", "minus", "5", "7", "Return"}, 150);
    ASSERT_TRUE(screen_shows(" 42"));
    const std::string path = media.path + "/state.sna";
    open_main_menu();
    keys(std::vector<std::string>(14, "Up"));
    keys({"Return"});
    // The save dialog's name entry has the focus; the first Return may only close its
    // completion list.
    const unsigned long dialog = xt.find_class("zenity", 15000);
    ASSERT_NE(dialog, 0u) << "no file dialog came";
    sleep_ms(500);
    xt.keys(dialog, {"ctrl+a"});
    xt.type(dialog, path);
    xt.keys(dialog, {"Return"});
    if (!poll_until(1500, [&] { return xt.find_class("zenity", 0) == 0; })) xt.keys(dialog, {"Return"});
    ASSERT_TRUE(poll_until(10000, [&] { return xt.find_class("zenity", 0) == 0; })) << "the dialog stayed open";
    ASSERT_TRUE(poll_until(10000, [&] { return file_exists(path); })) << "no snapshot was written";
    xt.keys(win, {"c", "l", "s", "Return"}, 150);
    ASSERT_TRUE(poll_until(10000, [&] {
        SDL_SetClipboardText("not copied");
        keys({"F11"});
        const std::string t = clipboard();
        return t != "not copied" && t.find(" 42") == std::string::npos;
    })) << "the screen was not cleared";
    keys({"F1"});
    sleep_ms(500);
    keys({"Down", "Return"});
    sleep_ms(500);
    answer_dialog(path);
    EXPECT_TRUE(screen_shows(" 42")) << "the snapshot's screen did not come back";
    EXPECT_EQ(xt.find("Velmarune Request", 500), 0u) << "a message box came";
}

// A Microdisc disk chosen for drive 0 of an Atmos with the Jasmin interface: the question of the
// switch, answered Yes with Return (the machine comes up with the Microdisc and boots the disk's
// Sedoric) or No with Escape (the Jasmin stays, with the disk in its drive 0 but nothing booted:
// BASIC keeps its prompt).
struct DiskAnswer {
    const char* name;
    const char* key;
    int drive_after;
    bool boots;
};
void PrintTo(const DiskAnswer& a, std::ostream* os) { *os << a.name; }

class MenusDiskGui : public MenusGui, public testing::WithParamInterface<DiskAnswer> {};

TEST_P(MenusDiskGui, InsertDiskAsksTheSwitchInTheMessageBox)
{
    need_zenity();
    std::string missing;
    if (!link_shared_roms(dir.path, {"jasmin", "microdis"}, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string disk = copy_shared("testdata/media/SEDORIC4.DSK", media.path, &missing);
    if (disk.empty()) GTEST_SKIP() << "missing " << missing;
    start({"-k", "jasmin"});
    open_main_menu();
    keys({"0"});
    answer_dialog(disk);
    const unsigned long box = xt.find("Velmarune Request", 10000);
    ASSERT_NE(box, 0u) << "no question came; the program said: " << prog.err();
    xt.keys(box, {GetParam().key});
    ASSERT_TRUE(xt.gone("Velmarune Request", 10000)) << "the message box stayed open";

    if (GetParam().boots) {
        EXPECT_TRUE(screen_shows("SEDORIC V4.0", 30000)) << "the disk did not boot";
    } else {
        // Long enough for a boot from the disk to have shown its banner.
        EXPECT_FALSE(screen_shows("SEDORIC", 3000)) << "a disk was booted";
        EXPECT_NE(clipboard().find("Ready"), std::string::npos) << "BASIC is not at its prompt:\n" << clipboard();
    }
    // Either way the disk went into drive 0 of the interface the machine has now.
    EXPECT_EQ(recent_list(), disk + "\n");
    keys({"F1", "h"});
    EXPECT_TRUE(window_shows(menu_as_drawn(MENU_HARDWARE, MACH_ATMOS, GetParam().drive_after)));
}

const DiskAnswer DISK_ANSWERS[] = {{"Yes", "Return", DRV_MICRODISC, true}, {"No", "Escape", DRV_JASMIN, false}};
INSTANTIATE_TEST_SUITE_P(Answers, MenusDiskGui, testing::ValuesIn(DISK_ANSWERS),
                         [](const testing::TestParamInfo<DiskAnswer>& i) { return std::string(i.param.name); });

TEST_F(MenusGui, RenderSwitchAndKeyboardKeepTheClipboardCopy)
{
    start();
    open_main_menu();
    keys({"v", "o"});
    find_new_window();
    EXPECT_TRUE(screen_shows("ORIC EXTENDED BASIC")) << "after the switch to OpenGL";

    keys({"F1", "k", "Down", "Return"});
    find_new_window();
    Picture shown;
    std::string why;
    ASSERT_TRUE(x_capture(x.display, win, &shown, &why)) << why;
    EXPECT_GT(shown.height, WINDOW_H) << "the keyboard is not below the screen";
    EXPECT_TRUE(screen_shows("ORIC EXTENDED BASIC")) << "with the on-screen keyboard";

    keys({"F1", "v", "s"});
    find_new_window();
    EXPECT_TRUE(screen_shows("ORIC EXTENDED BASIC")) << "back to software rendering";
}

// The windowed main loop's dispatch of SDL_DROPFILE, with SDL's event queue and no window.
struct Dropped {
    std::vector<std::pair<std::string, int>> inserted;
    std::vector<std::string> questions;   // and notices
};
Dropped* dropped = nullptr;
int record_insert(Machine*, const char* path, int drive)
{
    dropped->inserted.emplace_back(path, drive);
    return 1;
}
int no_eject(Machine*, int) { return 1; }
void record_notice(Machine*, const char*, const char* text) { dropped->questions.push_back(std::string("notice: ") + text); }
int record_question(Machine*, const char*, const char* text)
{
    dropped->questions.push_back(text);
    return 1;
}

void write_nop_rom(const std::string& path, size_t size)
{
    std::vector<char> rom(size, static_cast<char>(0xEA));
    const unsigned start = static_cast<unsigned>(0x10000 - size);
    for (size_t i = size - 6; i < size; i += 2) {
        rom[i] = static_cast<char>(start & 0xFF);
        rom[i + 1] = static_cast<char>(start >> 8);
    }
    std::ofstream(path, std::ios::binary).write(rom.data(), static_cast<long>(rom.size()));
}

struct DropCase {
    const char* name;
    const char* file;
    bool is_disk;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DropOnWindow : public testing::TestWithParam<DropCase> {};

TEST_P(DropOnWindow, MainLoopTakesTheFileThroughDetectionAndLeavesTheMenu)
{
    const std::string file = shared_path(GetParam().file);
    if (!file_exists(file)) GTEST_SKIP() << "missing " << file;
    TempDir dir;
    Dropped record;
    dropped = &record;
    auto mp = std::make_unique<Machine>();
    Machine* m = mp.get();
    startup_defaults(m);
    // Small ROM images of our own: the machine only has to run frames and switch interface.
    for (const char* r : {"basic10", "basic11b", "pravetz"}) write_nop_rom(dir.path + "/" + r + ".rom", 16384);
    write_nop_rom(dir.path + "/microdis.rom", 8192);
    write_nop_rom(dir.path + "/jasmin.rom", 2048);
    auto set = [&](char* field, const char* name) { std::snprintf(field, 1024, "%s/%s", dir.path.c_str(), name); };
    set(m->opt.oric1rom, "basic10");
    set(m->opt.atmosrom, "basic11b");
    set(m->opt.pravetzrom, "pravetz");
    set(m->opt.mdiscrom, "microdis");
    set(m->opt.jasminrom, "jasmin");
    set(m->opt.bd500rom, "none");
    set(m->opt.pravetz8drom, "none");
    HostSession s;
    session_init(&s, m);
    render_ops_none(&s.render);
    m->host.ask_yes_no = record_question;
    s.menu.disk_insert = record_insert;
    s.menu.disk_eject = no_eject;
    s.menu.recent_file = dir.path + "/recent";
    m->host.message = record_notice;
    menus_init(&s);
    load_disk_roms(m, DRV_NONE);
    ASSERT_TRUE(ula_init(m));
    ASSERT_TRUE(machine_init(m, MACH_ATMOS, 1));
    menu_refresh(&s);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    set_run_state(&s, RUN_MENU);
    ASSERT_EQ(m->run_state, RUN_MENU);

    // The event owns a copy of the name, which the loop frees; the quit after it ends the
    // loop even if the drop were ignored.
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(file.c_str());
    ASSERT_EQ(SDL_PushEvent(&drop), 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    s.frame_limit = -1;
    main_loop(&s);
    gui_shutdown(&s);
    SDL_Quit();
    dropped = nullptr;

    EXPECT_EQ(m->run_state, RUN_EMULATING) << "the drop did not leave the menu";
    ASSERT_FALSE(s.menu.recent.empty());
    EXPECT_EQ(s.menu.recent[0], file);
    EXPECT_TRUE(record.questions.empty()) << record.questions[0];
    if (GetParam().is_disk) {
        ASSERT_EQ(record.inserted.size(), 1u);
        EXPECT_EQ(record.inserted[0].first, file);
        EXPECT_EQ(record.inserted[0].second, 0);
        // The machine is shut down with the loop, but the menus keep what the switch to the
        // Microdisc interface gave them: all four drives.
        const std::vector<GuiMenuItem>& main_menu = menu_items(&s, MENU_MAIN);
        const auto drive3 = std::find_if(main_menu.begin(), main_menu.end(),
                                         [](const GuiMenuItem& e) { return e.text == "Insert disk 3..."; });
        ASSERT_NE(drive3, main_menu.end());
        EXPECT_EQ(drive3->action, act_insert_disk) << "a SEDORIC disk brings the Microdisc interface";
    } else {
        EXPECT_TRUE(record.inserted.empty());
        EXPECT_NE(std::string(s.status_msg).find("Encounter"), std::string::npos) << "status: " << s.status_msg;
    }
}

const DropCase DROPS[] = {{"tape", "testdata/media/Encounter.tap", false}, {"disk", "testdata/media/SEDORIC4.DSK", true}};
INSTANTIATE_TEST_SUITE_P(Files, DropOnWindow, testing::ValuesIn(DROPS),
                         [](const testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

} // namespace
