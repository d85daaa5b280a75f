// The Hardware menu's CH376 and Twilighte toggles, and the monitor's "Twilighte Status" panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "capture/avi_capture.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "expansions/twilighte.h"
#include "gui/menu_actions.h"
#include "gui/media_lights.h"
#include "gui/menus.h"
#include "gui/monitor_panels.h"
#include "gui/panels.h"
#include "host/host_session.h"
#include "host/monitor_screen.h"
#include "host/run_states.h"
#include "support/run_program.h"
#include "video/ula.h"

namespace {

namespace fs = std::filesystem;

// Builds an Atmos with its menus in a temporary directory, works the Hardware entries by calling
// their actions, and compares the machine's state, the ticks and the byte at $C000. SetUp makes
// that directory the current one, since the board's files and the recording are named by relative
// paths, and TearDown goes back. The message hook is a plain function and cannot carry the
// fixture, so this pointer leads it to the running test's list; it is set only between SetUp and
// TearDown.
std::vector<std::string>* messages = nullptr;
void record_message(Machine*, const char*, const char* text) { messages->push_back(text); }

void put_image(const fs::path& p, size_t n, uint8_t value)
{
    std::ofstream(p, std::ios::binary) << std::string(n, char(value));
}

struct Expansions : testing::Test {
    TempDir dir;
    std::unique_ptr<Machine> mp = std::make_unique<Machine>();
    Machine* m = mp.get();
    HostSession session;
    HostSession* s = &session;
    std::vector<std::string> said;
    // Initialised with the fixture, before SetUp moves to the temporary directory.
    fs::path old_cwd = fs::current_path();

    void SetUp() override
    {
        messages = &said;
        fs::current_path(dir.path);
        startup_defaults(m);
        put_image(fs::path(dir.path) / "sys.rom", 16384, 0xEA);
        // The option names the ROM without its ending, so sys stands for the sys.rom written just
        // above.
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/sys", dir.path.c_str());
        session_init(s, m);
        render_ops_none(&s->render);
        // Set before any entry is toggled, so what a failed toggle says ends up in `said`.
        m->host.message = record_message;
        menus_init(s);
        ASSERT_TRUE(ula_init(m));
        ASSERT_TRUE(machine_init(m, MACH_ATMOS, 1));
        // Refreshed once the machine exists, so that the ticks show its real state when the test
        // begins.
        menu_refresh(s);
    }
    void TearDown() override
    {
        shutdown_all(m);
        gui_shutdown(s);
        // Cleared only after both shutdowns, so a message sent by either still finds its list.
        messages = nullptr;
        // Done before dir is destroyed, so the process does not stand in a directory that is going
        // away.
        fs::current_path(old_cwd);
    }
    GuiMenuItem* entry(MenuAction a) { return menu_find(s, MENU_HARDWARE, a); }
    // The tick is the first character of the entry's text, so this checks what the user sees, not
    // the flag behind it.
    bool ticked(MenuAction a) { return entry(a)->text[0] == TICK; }
    void toggle(MenuAction a)
    {
        GuiMenuItem* e = entry(a);
        e->action(s, e, e->arg);
    }
    std::string panel_row(int row)
    {
        const TextPanel* p = panel_get(s, PANEL_TWILIGHTE);
        std::string t;
        // Skips the two left columns and the last one. On a blank row find_last_not_of finds
        // nothing, and its result plus one wraps to 0, which gives an empty string.
        for (int c = 2; c < p->cols - 1; ++c) t += char(p->chars[row * p->cols + c]);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
};

TEST_F(Expansions, TheCh376Toggle)
{
    EXPECT_FALSE(ticked(act_ch376));
    toggle(act_ch376);
    EXPECT_TRUE(m->ch376_enabled);
    EXPECT_TRUE(m->ch376);
    EXPECT_TRUE(ticked(act_ch376));
    toggle(act_ch376);
    EXPECT_FALSE(m->ch376_enabled);
    EXPECT_FALSE(m->ch376);
    EXPECT_FALSE(ticked(act_ch376));
}

TEST_F(Expansions, ABoardThatCannotLoadStaysOff)
{
    // The temporary directory has no plugins directory, so the board's settings cannot be found.
    // One message must appear, and the system ROM's 0xEA must still be visible.
    toggle(act_twilighte);
    EXPECT_FALSE(m->twilighte_enabled);
    EXPECT_FALSE(ticked(act_twilighte));
    EXPECT_FALSE(ticked(act_ch376));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "plugins/twilighte_board/twilighte.cfg not found\n");
    EXPECT_EQ(m->cpu.read(&m->cpu, 0xC000), 0xEA);
}

TEST_F(Expansions, TheBoardToggleAndItsPanel)
{
    const fs::path d = fs::path(dir.path) / "plugins" / "twilighte_board";
    fs::create_directories(d);
    // Only bank 7 is given an image. Its 0x77 differs from the system ROM's 0xEA, so one read at
    // $C000 tells which of the two is mapped.
    std::ofstream(d / "twilighte.cfg") << "twilighte_firmware=1\ntwilbankrom07='b7'\n";
    put_image(d / "b7.rom", 16384, 0x77);
    toggle(act_twilighte);
    ASSERT_TRUE(m->twilighte_enabled);
    EXPECT_TRUE(ticked(act_twilighte));
    // Switching the board on brings the CH376 with it, although that entry was not touched.
    EXPECT_TRUE(ticked(act_ch376));
    EXPECT_EQ(m->cpu.read(&m->cpu, 0xC000), 0x77);
    // The two values differ so that the panel cannot swap them unnoticed: 2 has to come back in
    // row 10 and A1 in row 9.
    m->cpu.write(&m->cpu, 0x0343, 2);
    m->cpu.write(&m->cpu, 0x0342, 0xA1);

    set_run_state(s, RUN_MONITOR);
    const PanelLayout& l = PANEL_LAYOUTS[PANEL_TWILIGHTE];
    ASSERT_TRUE(panel_create(s, PANEL_TWILIGHTE, l.x, l.y, l.cols, l.rows, l.title));
    // The panel must exist and be the chosen one before the refresh that fills in its rows.
    s->mon.info_panel = INFO_TWILIGHTE;
    monitor_panels_refresh(s);
    ASSERT_NE(panel_get(s, PANEL_TWILIGHTE), nullptr);
    EXPECT_EQ(panel_row(2), "Board version = 01");
    EXPECT_EQ(panel_row(4), "Bank set      = 02");
    EXPECT_EQ(panel_row(5), "Bank number   = 07");
    EXPECT_EQ(panel_row(6), "Bank type     = SRAM");
    EXPECT_EQ(panel_row(9), "Twil register = A1");
    EXPECT_EQ(panel_row(10), "Bank register = 02");
    EXPECT_EQ(panel_row(12), "IORB          = 00");
    EXPECT_EQ(panel_row(13), "IORAh         = 07");
    EXPECT_EQ(panel_row(14), "DDRB          = C0");
    EXPECT_EQ(panel_row(15), "DDRA          = A7");

    // Switched off, $C000 shows the system ROM again.
    set_run_state(s, RUN_MENU);
    toggle(act_twilighte);
    EXPECT_FALSE(m->twilighte);
    EXPECT_EQ(m->cpu.read(&m->cpu, 0xC000), 0xEA);
}

} // namespace

namespace {

// Entering the menu or the monitor ends a recording, and the status bar's light goes out.
TEST_F(Expansions, TheMenuAndTheMonitorStopARecording)
{
    for (int state : {RUN_MENU, RUN_MONITOR}) {
        SCOPED_TRACE(state);
        // The second round starts from the menu the first one ended in, so it has to return to
        // running before it records.
        set_run_state(s, RUN_EMULATING);
        ASSERT_TRUE(avi_capture_start(m, "stop.avi", AVI_SOUND_FED));
        EXPECT_TRUE(avi_running(m));
        // Cleared after the start, so the 1 expected below can only come from the stop.
        s->gui.avi_icon_dirty = 0;
        set_run_state(s, state);
        EXPECT_FALSE(avi_running(m));
        EXPECT_EQ(s->gui.avi_icon_dirty, 1);
        EXPECT_GE(fs::file_size(fs::path(dir.path) / "stop.avi"), 344u);
    }
}

} // namespace
