// The menus run in-process on a machine built from small ROM images: every menu's size and
// place, the cursor keys, the entries' keys and their effect on the machine, the ticks after
// menu_refresh, "Back"; the media flows with a requester, questions and drives of the test's
// own; the file requester's dialog run against stand-in dialog programs.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "disk/media_detect.h"
#include "gui/menu_actions.h"
#include "gui/menus.h"
#include "host/dialogs.h"
#include "host/host_session.h"
#include "host/media_insert.h"
#include "host/run_states.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "support/run_program.h"

namespace {

// What the host was asked during one test.
struct Asked {
    // The fake callbacks below fill these lists in the order of the calls, and a test reads them
    // back to learn what the code under test asked for.
    std::vector<std::string> questions, notices;
    std::vector<std::pair<std::string, int>> inserted;   // disk path, drive
    // The answer given to every question. The default 0 is a "no", so a test has to set 1 before a
    // flow that should be agreed to.
    int yes = 0;
    std::string chosen;                                   // the requester's answer; "" cancels
    // One requester kind per call, noted before the answer is looked at, so a cancelled request
    // leaves its kind here too.
    std::vector<int> kinds;
    std::vector<std::string> urls;
};
// The callbacks are plain functions with no argument for test data, so they reach the current
// record through this pointer. SetUp points it at the fixture's record. Assigning a fresh Asked{}
// to that record keeps its address, so the pointer stays good in the middle of a test.
Asked* asked = nullptr;

// Stands in for the file requester. On a cancel it returns 0 and leaves dir and name as they were;
// otherwise it splits the chosen path into the two and returns 1.
int fake_requester(HostSession*, const char*, std::string* dir, std::string* name, int kind)
{
    asked->kinds.push_back(kind);
    if (asked->chosen.empty()) return 0;
    requester_split(asked->chosen, dir, name);
    return 1;
}
int fake_yes_no(Machine*, const char*, const char* text)
{
    asked->questions.push_back(text);
    return asked->yes;
}
void fake_message(Machine*, const char*, const char* text) { asked->notices.push_back(text); }
// Reports success after noting path and drive, without reading the image. The media tests can
// therefore check where a disk would go whatever the file holds.
int fake_insert(Machine*, const char* path, int drive)
{
    asked->inserted.emplace_back(path, drive);
    return 1;
}
int fake_eject(Machine*, int) { return 1; }
void fake_url(HostSession*, const char* url) { asked->urls.push_back(url); }

// A table's entry by its full name, whatever the memory configuration.
const Symbol* symbol_named(const SymbolTable& t, const std::string& name)
{
    // Walks the entries in use and compares names exactly, case included. The pointer it returns
    // refers into the table, so it is good until the table is changed.
    for (uint32_t i = 0; i < t.count; ++i)
        if (name == t.entries[i].name) return &t.entries[i];
    return nullptr;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// A ROM image whose vectors point at its first byte, filled with NOPs.
void write_rom(const std::string& path, size_t size)
{
    std::vector<uint8_t> rom(size, 0xEA);
    // The image ends at the top of the 64K address space, so its size gives its first address:
    // 16384 bytes start at 0xC000, 8192 at 0xE000 and 2048 at 0xF800.
    const uint16_t start = static_cast<uint16_t>(0x10000 - size);
    // The last six bytes are the 6502's NMI, reset and IRQ vectors. Each pair takes the start
    // address low byte first, as the processor reads it, so all three lead into the NOPs. The size
    // must be at least 6.
    for (size_t i = size - 6; i < size; i += 2) {
        rom[i] = static_cast<uint8_t>(start);
        rom[i + 1] = static_cast<uint8_t>(start >> 8);
    }
    write_file(path, rom);
}

// A complete Atmos without disks, with each host question, file choice and disk insertion answered
// by the fakes above. Every test gets its own machine, session and temporary directory.
struct Menus : testing::Test {
    TempDir dir;
    // Members are initialised in the order of their declaration, so mp has to stand before the
    // plain pointer m that is taken from it.
    std::unique_ptr<Machine> mp = std::make_unique<Machine>();
    Machine* m = mp.get();
    HostSession session;
    HostSession* s = &session;
    Asked record;

    // The field must be a buffer of at least 1024 bytes, since that size is assumed here and not
    // measured. A longer value is cut and still terminated.
    void set(char* field, const std::string& value) { std::snprintf(field, 1024, "%s", value.c_str()); }

    void SetUp() override
    {
        // Comes first, because the fakes write through this pointer as soon as they are called.
        asked = &record;
        startup_defaults(m);
        // The files carry the extension ".rom" while the options below name them without it. The
        // two options set to "none" point at a file that is not created, which gives the tests
        // interfaces without a ROM.
        for (const char* r : {"basic10", "basic11b", "pravetz"}) write_rom(dir.path + "/" + r + ".rom", 16384);
        write_rom(dir.path + "/microdis.rom", 8192);
        write_rom(dir.path + "/jasmin.rom", 2048);
        set(m->opt.oric1rom, dir.path + "/basic10");
        set(m->opt.atmosrom, dir.path + "/basic11b");
        set(m->opt.pravetzrom, dir.path + "/pravetz");
        set(m->opt.mdiscrom, dir.path + "/microdis");
        set(m->opt.jasminrom, dir.path + "/jasmin");
        set(m->opt.bd500rom, dir.path + "/none");
        set(m->opt.pravetz8drom, dir.path + "/none");
        // The session is initialised before its hooks are replaced, and the hooks and the path of
        // the recent list are in place before menus_init runs.
        session_init(s, m);
        render_ops_none(&s->render);
        m->host.ask_yes_no = fake_yes_no;
        m->host.message = fake_message;
        s->menu.requester = fake_requester;
        s->menu.disk_insert = fake_insert;
        s->menu.disk_eject = fake_eject;
        s->menu.open_url = fake_url;
        // Keeps the list of recent files inside the test's own directory, so that one test does
        // not find the files of another.
        s->menu.recent_file = dir.path + "/config/recent";
        menus_init(s);
        load_disk_roms(m, DRV_NONE);
        ASSERT_TRUE(ula_init(m));
        // The starting point the tests count on: an Atmos, with no disk interface. Tests that need
        // another machine or drive switch to it themselves.
        ASSERT_TRUE(machine_init(m, MACH_ATMOS, 1));
        menu_refresh(s);
        // Drops any message raised during the set-up, so that a test sees just its own.
        record.notices.clear();
    }
    void TearDown() override
    {
        // The record stays reachable until both shutdowns are done, in case one of them still
        // calls a fake.
        shutdown_all(m);
        gui_shutdown(s);
        asked = nullptr;
    }

    // Sends the press and the release, because the menus use both: the cursor keys move on the
    // press, while Enter runs its entry on the release. Tests that care about the difference call
    // menu_key themselves.
    void key(int k)
    {
        menu_key(s, k, 1);
        menu_key(s, k, 0);
    }
    const GuiMenu& cur() { return s->menu.menus[s->menu.current]; }
    // The cursor is an index into the items of the current menu, so this needs an open menu whose
    // cursor is on an entry.
    const GuiMenuItem& at_cursor() { return (*cur().items)[static_cast<size_t>(cur().cursor)]; }
    std::string text_of(int menu, MenuAction a, int arg = -1)
    {
        const GuiMenuItem* e = menu_find(s, menu, a, arg);
        return e ? e->text : std::string("<none>");
    }
    bool ticked(int menu, MenuAction a, int arg = -1) { return text_of(menu, a, arg)[0] == TICK; }
    // The panel row of an entry, as drawn.
    std::string row_text(int entry)
    {
        // The panel has a frame one cell wide. Entry 0 is therefore on row 1, and its text runs
        // from column 1 to cols - 2: 26 characters in a panel of 28 columns.
        const TextPanel* p = panel_get(s, PANEL_MENU);
        std::string t;
        for (int c = 1; c < p->cols - 1; ++c) t += static_cast<char>(p->chars[(entry + 1) * p->cols + c]);
        return t;
    }
};

TEST_F(Menus, EveryMenuOpensWithItsSizePlaceAndCursorOnBack)
{
    struct Case { int key; int menu; const char* title; int cols, rows, x, y; };
    const Case cases[] = {
        {0, MENU_MAIN, "Main Menu", 28, 31, 208, 54},
        {SDLK_h, MENU_HARDWARE, "Hardware options", 28, 25, 208, 90},
        {SDLK_a, MENU_AUDIO, "Audio options", 25, 6, 220, 204},
        {SDLK_d, MENU_DEBUG, "Debug options", 27, 6, 212, 204},
        {SDLK_v, MENU_VIDEO, "Video options", 28, 9, 208, 186},
        {SDLK_c, MENU_OVERCLOCK, "Overclock", 21, 11, 236, 174},
        {SDLK_k, MENU_KEYBOARD, "Keyboard options", 28, 10, 208, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        set_run_state(s, RUN_MENU);
        ASSERT_EQ(m->run_state, RUN_MENU);
        if (c.key) key(c.key);
        ASSERT_EQ(s->menu.current, c.menu);
        const TextPanel* p = panel_get(s, PANEL_MENU);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->cols, c.cols);
        EXPECT_EQ(p->rows, c.rows);
        EXPECT_EQ(p->x, c.x);
        EXPECT_EQ(p->y, c.y);
        EXPECT_EQ(cur().title, c.title);
        EXPECT_EQ(at_cursor().text, "Back");
        EXPECT_EQ(row_text(cur().cursor).substr(0, 4), "Back");
        // Back: a submenu goes to the Main Menu, the Main Menu to emulation.
        key(SDLK_BACKSPACE);
        if (c.menu != MENU_MAIN) {
            EXPECT_EQ(s->menu.current, MENU_MAIN);
            key(SDLK_BACKSPACE);
        }
        EXPECT_EQ(m->run_state, RUN_EMULATING);
    }
    set_run_state(s, RUN_MENU);
    // The About menu opens from its entry, which has no key.
    menu_open(s, MENU_ABOUT);
    EXPECT_EQ(cur().items->size(), 19u);
    EXPECT_EQ(at_cursor().text, "Back");
}

TEST_F(Menus, CursorKeysSkipRulesAndDeadEntriesAndWrap)
{
    set_run_state(s, RUN_MENU);
    struct Step { int key; const char* expect; };
    const Step steps[] = {
        {SDLK_DOWN, "About"}, {SDLK_DOWN, "Quit"}, {SDLK_DOWN, "Insert tape..."},
        {SDLK_UP, "Quit"},    {SDLK_UP, "About"},  {SDLK_UP, "Back"},
    };
    for (const Step& st : steps) {
        menu_key(s, st.key, 1);
        EXPECT_EQ(at_cursor().text, st.expect);
    }
    // Without a WD1793 interface the drives 2 and 3 are skipped.
    menu_open(s, MENU_MAIN);
    for (int i = 0; i < 27; ++i) menu_key(s, SDLK_UP, 1);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(at_cursor().text);
        menu_key(s, SDLK_DOWN, 1);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Insert disk 2..."), 0);
    // A key press of Enter does nothing; its release runs the entry ("Back" here).
    s->menu.menus[MENU_MAIN].cursor = 24;
    menu_open(s, MENU_MAIN);
    menu_key(s, SDLK_RETURN, 1);
    EXPECT_EQ(m->run_state, RUN_MENU);
    menu_key(s, SDLK_RETURN, 0);
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    // The cursor is kept for the next opening.
    set_run_state(s, RUN_MENU);
    menu_key(s, SDLK_DOWN, 1);
    key(SDLK_ESCAPE);
    set_run_state(s, RUN_MENU);
    EXPECT_EQ(at_cursor().text, "About");
}

TEST_F(Menus, TogglesFollowTheirOptionsAndTick)
{
    // The options live in three places, the machine's options, the monitor's state and the
    // session's display settings, so each case carries a pointer to its own.
    struct Case { int menu; int key_to_open; MenuAction action; int* option; };
    const Case cases[] = {
        {MENU_HARDWARE, SDLK_h, act_turbo_tape, &m->opt.turbotape},
        {MENU_HARDWARE, SDLK_h, act_autoinsert, &m->opt.autoinsert},
        {MENU_HARDWARE, SDLK_h, act_autorewind, &m->opt.autorewind},
        {MENU_HARDWARE, SDLK_h, act_vsync_hack, &m->opt.vsynchack},
        {MENU_HARDWARE, SDLK_h, act_lightpen, &m->opt.lightpen},
        {MENU_AUDIO, SDLK_a, act_tape_noise, &m->opt.tapenoise},
        {MENU_DEBUG, SDLK_d, act_symbols_autoload, &machine_monitor(m)->symbols_autoload},
        {MENU_DEBUG, SDLK_d, act_symbols_case, &machine_monitor(m)->symbols_case_sensitive},
        {MENU_VIDEO, SDLK_v, act_display_option, &s->disp.scanlines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text_of(c.menu, c.action));
        set_run_state(s, RUN_MENU);
        key(c.key_to_open);
        const int before = *c.option;
        // The starting value is read and not assumed, so a changed default does not break the case
        // as long as the tick agrees with it.
        EXPECT_EQ(ticked(c.menu, c.action), before != 0);
        // The mouse runs it: the entry's row under the pointer, left button.
        const TextPanel* p = panel_get(s, PANEL_MENU);
        // Turns the entry's index into its panel row, one further down because of the frame. There
        // is no break, so if several entries share the action, the last of them is clicked.
        int row = 0;
        for (size_t i = 0; i < cur().items->size(); ++i)
            if ((*cur().items)[i].action == c.action) row = static_cast<int>(i) + 1;
        // Aims two cells in from the left edge and three pixels below the top of the row, which is
        // well inside the entry.
        menu_pointer(s, p->x + 16, p->y + row * CELL_H + 3, SDL_BUTTON_MIDDLE);
        EXPECT_EQ(*c.option, before) << "the middle button never runs an entry";
        menu_pointer(s, p->x + 16, p->y + row * CELL_H + 3, SDL_BUTTON_LEFT);
        // The result of ! is 0 or 1, so the option itself must hold exactly these values; another
        // non-zero number for "on" would fail.
        EXPECT_EQ(*c.option, !before);
        EXPECT_EQ(ticked(c.menu, c.action), !before);
        EXPECT_EQ(m->run_state, RUN_MENU) << "a toggle keeps the menu";
        // The refresh agrees with what the action did.
        menu_refresh(s);
        EXPECT_EQ(ticked(c.menu, c.action), !before);
        // Escape goes from a submenu straight back to emulation, unlike Backspace, which stops at
        // the Main Menu.
        key(SDLK_ESCAPE);
    }
}

// The Debug menu's case option and the monitor's "sc"/"sC" are one setting: what the menu
// sets decides how the commands find names, and what the commands set is ticked in the menu.
TEST_F(Menus, DebugMenuAndSymbolCommandsShareTheCaseOption)
{
    MonitorState* mon = machine_monitor(m);
    // Runs one monitor line and returns the newest line of the console. A command that prints
    // nothing gives the line of an earlier command, so for such a command a test has to look at
    // its effect.
    auto command = [&](const char* line) {
        mon_command(mon, m, line, nullptr);
        return mon->console.lines.empty() ? std::string() : mon->console.lines.back();
    };
    EXPECT_EQ(command("sa Foo $1234"), "Foo = 1234");
    // The case entry sits just above the rule before "Back" (the cursor is kept between openings).
    auto toggle_case_in_menu = [&] {
        // The Debug menu has four entries: two options, the rule and "Back" at index 3. Setting
        // the cursor there makes one Up skip the rule and land on index 1, the case option,
        // wherever the last opening left it.
        s->menu.menus[MENU_DEBUG].cursor = 3;
        set_run_state(s, RUN_MENU);
        key(SDLK_d);
        menu_key(s, SDLK_UP, 1);
        // A failed ASSERT leaves just the lambda and not the test, and the menu would then still
        // be open. The check of the run state after the first call catches that.
        ASSERT_EQ(at_cursor().action, act_symbols_case);
        key(SDLK_RETURN);
        key(SDLK_ESCAPE);
    };
    // The option starts off, so this first toggle makes names case-sensitive and the second one
    // puts it back.
    toggle_case_in_menu();
    ASSERT_EQ(m->run_state, RUN_EMULATING);
    EXPECT_EQ(command("mw foo"), "Bad address") << "case-sensitive: 'foo' is not 'Foo'";
    toggle_case_in_menu();
    // Cleared first, so that the address found afterwards must come from this command and not from
    // an earlier one.
    mon->memwatch_addr[0] = 0;
    command("mw foo");
    EXPECT_EQ(mon->memwatch_addr[0], 0x1234) << "without case: 'foo' finds 'Foo'";

    struct Case { const char* line; const char* answer; bool ticked; };
    // The two toggles above left the option off, so each of these three commands changes it, and
    // an unchanged setting cannot pass for a correct one.
    const Case cases[] = {
        {"sC", "Symbols are case-sensitive", true},
        {"sc", "Symbols are not case-sensitive", false},
        {"sC", "Symbols are case-sensitive", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(command(c.line), c.answer);
        // Opened without a refresh of the whole menu tree, the Debug menu shows the command's choice.
        set_run_state(s, RUN_MENU);
        key(SDLK_d);
        EXPECT_EQ(ticked(MENU_DEBUG, act_symbols_case), c.ticked);
        // The first character of the drawn row is the tick or a space. Row text 1 is the case
        // option, the second entry of the menu.
        EXPECT_EQ(row_text(1)[0], c.ticked ? TICK : ' ');
        key(SDLK_ESCAPE);
    }
}

TEST_F(Menus, MachineDriveAndSpeedEntries)
{
    set_run_state(s, RUN_MENU);
    key(SDLK_h);
    key(SDLK_1);   // Oric-1, drive kept
    EXPECT_EQ(m->type, MACH_ORIC1);
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    // The argument of a machine entry is the machine number with the upper 16 bits all set. The
    // cast turns that unsigned value into the int under which the entry is looked up.
    EXPECT_TRUE(ticked(MENU_HARDWARE, act_machine, static_cast<int>(MACH_ORIC1 | 0xFFFF0000u)));
    EXPECT_FALSE(ticked(MENU_HARDWARE, act_machine, static_cast<int>(MACH_ATMOS | 0xFFFF0000u)));
    // The colours or layout chosen by menu_scheme go with the machine, so switching the machine
    // has to change it as well.
    EXPECT_EQ(s->gui.menu_scheme, MACH_ORIC1);

    set_run_state(s, RUN_MENU);
    key(SDLK_h);
    key(SDLK_j);   // no Jasmin: drawn but not selectable... the ROM is there here
    EXPECT_EQ(m->drive_type, DRV_JASMIN);
    set_run_state(s, RUN_MENU);
    key(SDLK_h);
    // SetUp pointed this ROM at a file that does not exist. The key is then ignored: the drive
    // stays as it was and the menu stays open, which is why the next keys can be sent without
    // opening it again.
    key(SDLK_p);   // no Pravetz controller ROM: the entry has no action
    EXPECT_EQ(m->drive_type, DRV_JASMIN);
    EXPECT_EQ(m->run_state, RUN_MENU);
    key(SDLK_j);   // the interface in use: nothing, the menu stays
    EXPECT_EQ(m->run_state, RUN_MENU);
    key(SDLK_m);
    EXPECT_EQ(m->drive_type, DRV_MICRODISC);
    EXPECT_TRUE(ticked(MENU_HARDWARE, act_drive, DRV_MICRODISC));
    // With a WD1793 interface all four drives can be chosen.
    EXPECT_NE(menu_find(s, MENU_MAIN, act_insert_disk, 3), nullptr);
    key(SDLK_ESCAPE);

    struct Speed { int key; int mult; int shift; };
    // The digit is one more than the shift, and the multiplier is 1 << shift: key 3 gives shift 2
    // and 4 times the speed, key 7 gives shift 6 and 64 times.
    const Speed speeds[] = {{SDLK_3, 4, 2}, {SDLK_7, 64, 6}, {SDLK_1, 1, 0}};
    for (const Speed& sp : speeds) {
        set_run_state(s, RUN_MENU);
        key(SDLK_c);
        key(sp.key);
        EXPECT_EQ(m->overclock_mult, sp.mult);
        EXPECT_EQ(m->overclock_shift, sp.shift);
        EXPECT_EQ(m->run_state, RUN_MENU);
        int ticks = 0;
        // Each comparison adds 0 or 1. A sum of exactly 1 shows that the former speed lost its
        // tick when the new one got it.
        for (const GuiMenuItem& e : menu_items(s, MENU_OVERCLOCK)) ticks += e.text[0] == TICK;
        EXPECT_EQ(ticks, 1);
        EXPECT_TRUE(ticked(MENU_OVERCLOCK, act_overclock, sp.shift));
        key(SDLK_ESCAPE);
    }
    // Shift 4 multiplies the 1 MHz clock by 16. The space in front is the place of the tick, empty
    // because another speed is in use.
    EXPECT_EQ(text_of(MENU_OVERCLOCK, act_overclock, 4), " 16MHz");
}

// "Save snapshot..." and "Load snapshot...": the requester's choice is saved and loaded, its
// directory remembered for the next requester and the monitor; the load may switch the machine.
TEST_F(Menus, SnapshotEntriesGoThroughTheRequester)
{
    record.chosen = dir.path + "/state.sna";
    m->cpu.a = 0x55;
    set_run_state(s, RUN_MENU);
    act_save_snapshot(s, nullptr, 0);
    ASSERT_TRUE(file_exists(dir.path + "/state.sna"));
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    ASSERT_TRUE(machine_switch(m, MACH_ORIC1 | (uint32_t(DRV_JASMIN) << 16)));
    m->cpu.a = 0x99;
    set_run_state(s, RUN_MENU);
    act_load_snapshot(s, nullptr, 0);
    EXPECT_EQ(m->type, MACH_ATMOS);
    EXPECT_EQ(m->drive_type, DRV_NONE);
    EXPECT_EQ(m->cpu.a, 0x55);
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    EXPECT_EQ(record.kinds, (std::vector<int>{REQ_SNAPSHOT_SAVE, REQ_SNAPSHOT_LOAD}));
    EXPECT_EQ(s->menu.snapshot_dir, dir.path);
    EXPECT_EQ(s->menu.snapshot_name, "state.sna");
    EXPECT_EQ(machine_monitor(m)->snapshot_dir, dir.path);
    EXPECT_TRUE(record.notices.empty());
    // A snapshot chosen with "Insert tape...": loaded on yes, inserted as a tape on no.
    m->cpu.a = 0x77;
    record.yes = 1;
    insert_tape_chosen(s, dir.path + "/state.sna", DETECT_SNAPSHOT);
    EXPECT_EQ(m->cpu.a, 0x55);
    // A file that is no snapshot after all: the load's message, the machine as it was.
    write_file(dir.path + "/bad.sna", {'O', 'S', 'N', 0, 0, 0, 0, 0});
    record.chosen = dir.path + "/bad.sna";
    set_run_state(s, RUN_MENU);
    act_load_snapshot(s, nullptr, 0);
    ASSERT_EQ(record.notices.size(), 1u);
    EXPECT_EQ(record.notices[0], "Snapshot load failed: Invalid file structure (5)");
    EXPECT_EQ(m->cpu.a, 0x55);
    EXPECT_EQ(m->run_state, RUN_EMULATING);
}

// "Rewind 1 second": back a second of emulated time once there is one, said on the status line.
TEST_F(Menus, RewindEntryStepsBackASecond)
{
    set_run_state(s, RUN_MENU);
    act_rewind(s, nullptr, 0);
    EXPECT_STREQ(s->status_msg, "Nothing to rewind");
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    ASSERT_EQ(run_frames(m, 120), 120);
    const uint32_t before = m->cpu.cycle_count;
    set_run_state(s, RUN_MENU);
    act_rewind(s, nullptr, 0);
    EXPECT_STREQ(s->status_msg, "Rewound 1 second");
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    // At 2.4 s the newest second at least half a second back is the first one.
    EXPECT_NEAR(double(before - m->cpu.cycle_count), 70.0 * 19968, 8) << "back to the first second";
}

TEST_F(Menus, MainMenuActionsAndNotYetAvailableEntries)
{
    struct Case { MenuAction action; int run_state_after; const char* status; };
    const Case cases[] = {
        {act_save_snapshot, RUN_EMULATING, ""},
        {act_load_snapshot, RUN_EMULATING, ""},
        {act_serial, RUN_MENU, ""},
        {act_nmi, RUN_EMULATING, ""},
        {act_hard_reset, RUN_EMULATING, ""},
        {act_monitor, RUN_MONITOR, ""},
        {act_quit, RUN_QUIT, ""},
    };
    for (const Case& c : cases) {
        set_run_state(s, RUN_MENU);
        s->status_msg[0] = 0;
        GuiMenuItem* e = menu_find(s, MENU_MAIN, c.action);
        if (!e) e = menu_find(s, MENU_HARDWARE, c.action);
        ASSERT_NE(e, nullptr);
        SCOPED_TRACE(e->text);
        e->action(s, e, e->arg);
        EXPECT_EQ(m->run_state, c.run_state_after);
        EXPECT_STREQ(s->status_msg, c.status);
    }
    // The serial entry puts the card in with the kind the settings chose last, and takes it out.
    GuiMenuItem* serial = menu_find(s, MENU_HARDWARE, act_serial);
    ASSERT_NE(serial, nullptr);
    m->opt.serial_last_type = 1;
    serial->action(s, serial, serial->arg);
    EXPECT_EQ(serial->text, "\x0eSerial loopback $031C");
    EXPECT_EQ(m->opt.serial_type, 1);
    serial->action(s, serial, serial->arg);
    EXPECT_EQ(serial->text, " Serial none          ");
    EXPECT_EQ(m->opt.serial_type, 0);
    // About's links go to the browser; its text rows have no action.
    set_run_state(s, RUN_MENU);
    menu_open(s, MENU_ABOUT);
    int links = 0, dead = 0;
    for (GuiMenuItem& e : menu_items(s, MENU_ABOUT)) {
        if (e.action == act_web_link) {
            ++links;
            e.action(s, &e, e.arg);
        } else if (!e.action && !menu_is_separator(e)) {
            ++dead;
        }
    }
    EXPECT_EQ(links, 2);
    EXPECT_EQ(dead, 15);
    ASSERT_EQ(record.urls.size(), 2u);
    // The first is the project's own page, its README on this disk; the other says what it is.
    EXPECT_EQ(record.urls[0].rfind("file:///", 0), 0u) << record.urls[0];
    EXPECT_EQ(record.urls[0].substr(record.urls[0].size() - 10), "/README.md") << record.urls[0];
    EXPECT_TRUE(file_exists(record.urls[0].substr(7))) << record.urls[0];
    EXPECT_NE(menu_find(s, MENU_ABOUT, act_web_link)->text.find("README"), std::string::npos);
    EXPECT_EQ(record.urls[1], "https://forum.defence-force.org");
}

// The media flows, from the entry to what went in where.
TEST_F(Menus, DetectionFlowsAskAndInsert)
{
    const std::string sedoric = shared_path("testdata/media/SEDORIC4.DSK");
    const std::string ftdos = shared_path("testdata/media/FTDOS.DSK");
    const std::string pravetz = shared_path("testdata/media/PRAVETZ-DOS-100.dsk");
    const std::string tape = shared_path("testdata/media/Encounter.tap");
    for (const std::string& p : {sedoric, ftdos, pravetz, tape})
        if (!file_exists(p)) GTEST_SKIP() << "missing " << p;

    // Cancelling changes nothing and keeps the menu.
    set_run_state(s, RUN_MENU);
    // The record has no chosen path yet, so the requester reports a cancel. Its kind is noted all
    // the same.
    key(SDLK_t);
    EXPECT_EQ(m->run_state, RUN_MENU);
    EXPECT_TRUE(record.questions.empty());
    EXPECT_EQ(record.kinds.back(), REQ_TAPE_LOAD);

    // A tape through "Insert tape...": in, no question, back to emulation, remembered.
    record.chosen = tape;
    // The cancelled requester left the menu open, so the key works without opening it again.
    key(SDLK_t);
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    EXPECT_GT(m->tape.tape_len, 0);
    EXPECT_TRUE(record.questions.empty());
    // The tape's name is kept without its directory, while the recent list keeps the whole path,
    // newest first.
    EXPECT_EQ(s->menu.tape_name, "Encounter.tap");
    ASSERT_FALSE(s->menu.recent.empty());
    EXPECT_EQ(s->menu.recent[0], tape);

    // A SEDORIC disk through "Insert tape..." on an Atmos without disks: asked, yes switches
    // to the Microdisc and puts it in drive 0.
    record.chosen = sedoric;
    record.yes = 1;
    set_run_state(s, RUN_MENU);
    key(SDLK_t);
    ASSERT_EQ(record.questions.size(), 1u);
    EXPECT_EQ(record.questions[0], "The file you selected appears to be a disk for a use with the Microdisc controller.\n"
                                   "Would you like to switch to that configuration and insert it as a disk?");
    EXPECT_EQ(m->drive_type, DRV_MICRODISC);
    ASSERT_EQ(record.inserted.size(), 1u);
    // "Insert tape..." names no drive, so a disk chosen there goes to drive 0. With "Insert disk
    // 1..." below, the number comes from the entry.
    EXPECT_EQ(record.inserted[0], std::make_pair(sedoric, 0));

    // A Jasmin disk through "Insert disk 1..." on an Atmos without disks: switched silently.
    ASSERT_TRUE(drive_switch(m, DRV_NONE));
    menu_refresh(s);
    record = Asked{};
    record.chosen = ftdos;
    // Set to 0 by hand, so that the 1 expected below must come from this insertion.
    m->jasmin_boot_pending = 0;
    set_run_state(s, RUN_MENU);
    key(SDLK_1);
    EXPECT_TRUE(record.questions.empty());
    EXPECT_EQ(m->drive_type, DRV_JASMIN);
    EXPECT_EQ(m->jasmin_boot_pending, 1);
    ASSERT_EQ(record.inserted.size(), 1u);
    EXPECT_EQ(record.inserted[0], std::make_pair(ftdos, 1));
    EXPECT_EQ(record.kinds.back(), REQ_DISK_LOAD);

    // A tape through "Insert disk 0...": asked; no inserts nothing.
    record = Asked{};
    record.chosen = tape;
    // Forgets the tape of the first flow. The fresh record also sets yes back to 0, which is the
    // "no" that this flow needs.
    m->tape.tape_len = 0;
    set_run_state(s, RUN_MENU);
    key(SDLK_0);
    ASSERT_EQ(record.questions.size(), 1u);
    EXPECT_EQ(record.questions[0], "This appears to be a tape image...\nWould you like to insert it as a tape?");
    EXPECT_TRUE(record.inserted.empty());
    EXPECT_EQ(m->run_state, RUN_EMULATING);

    // On a Microdisc, a SEDORIC disk through "Insert tape...": only "insert it?"; no stops.
    record = Asked{};
    record.chosen = sedoric;
    // The Jasmin is still in place from the flow before. With the Microdisc already there no
    // switch has to be offered, and the question gets shorter.
    ASSERT_TRUE(drive_switch(m, DRV_MICRODISC));
    set_run_state(s, RUN_MENU);
    key(SDLK_t);
    ASSERT_EQ(record.questions.size(), 1u);
    EXPECT_EQ(record.questions[0], "The file you selected appears to be a disk.\nWould you like to insert it in drive 0?");
    EXPECT_TRUE(record.inserted.empty());
}

// With "Autoload symbols file" on, a tape or a disk that goes in brings the user symbols of
// the file "symbols" in the working directory; off, or without that file, they stay as they are.
TEST_F(Menus, InsertedMediaBringTheSymbolsFileWhenAutoloadIsOn)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The symbols file is looked for by its bare name, so the test has to run inside its own
    // directory.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // Goes back to the old directory when the test body ends, also when an ASSERT leaves it early.
    // The buffer cwd is declared before it and so still exists when the destructor reads it.
    struct Back { const char* to; ~Back() { EXPECT_EQ(chdir(to), 0); } } back{cwd};

    // A tape of one empty program, and a file of no known kind, which "Insert disk" takes as a disk.
    const std::vector<uint8_t> tap = {0x16, 0x16, 0x16, 0x24, 0, 0, 0, 0, 0x05, 0x01, 0x05, 0x00, 0, 'P', 0, 0xEA};
    write_file(dir.path + "/prog.tap", tap);
    write_file(dir.path + "/plain.dsk", std::vector<uint8_t>(300, 0x55));
    MonitorState* mon = machine_monitor(m);
    struct Case { const char* what; int autoload; bool file; int key; const char* chosen; bool loaded; };
    const Case cases[] = {
        {"tape, autoload off", 0, true, SDLK_t, "prog.tap", false},
        {"tape, autoload on", 1, true, SDLK_t, "prog.tap", true},
        {"disk, autoload on", 1, true, SDLK_0, "plain.dsk", true},
        {"tape, no symbols file", 1, false, SDLK_t, "prog.tap", false},
        {"cancelled requester", 1, true, SDLK_t, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed for every case, so that the one without a symbols file does not find the file of
        // the case before.
        std::remove("symbols");
        if (c.file) {
            // Two forms of line: an address with a name, and an "al" line whose name has a dot in
            // front. The dot is not part of the symbol, which is looked up below as RomThing.
            std::ofstream("symbols") << "0600 Loaded_start\nal 00C000 .RomThing\n";
        }
        sym_clear(&mon->user_symbols);
        // "Kept" shows whether a load took place: it disappears when the table is replaced and is
        // still there when nothing was read.
        ASSERT_TRUE(symbol_set(&mon->user_symbols, m, 0, "Kept", 0x1234));
        mon->symbols_autoload = c.autoload;
        const uint64_t lines = mon->console.total;
        record.chosen = c.chosen[0] ? dir.path + "/" + c.chosen : "";
        set_run_state(s, RUN_MENU);
        key(c.key);
        // A cancelled requester stays in the menu, so Escape is sent to bring this case to the
        // same run state as the others.
        if (!c.chosen[0]) key(SDLK_ESCAPE);
        EXPECT_EQ(m->run_state, RUN_EMULATING);
        const Symbol* kept = symbol_named(mon->user_symbols, "Kept");
        const Symbol* loaded = symbol_named(mon->user_symbols, "Loaded_start");
        if (c.loaded) {
            EXPECT_EQ(kept, nullptr) << "a load empties the table first";
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->addr, 0x0600);
            ASSERT_NE(symbol_named(mon->user_symbols, "RomThing"), nullptr);
            ASSERT_GT(mon->console.total, lines);
            EXPECT_EQ(mon->console.lines.back(), "Symbols loaded from 'symbols'");
        } else {
            EXPECT_NE(kept, nullptr);
            EXPECT_EQ(loaded, nullptr);
            EXPECT_EQ(mon->console.total, lines) << "nothing to say when nothing was loaded";
        }
    }
}

TEST_F(Menus, DroppedAndRecentFilesGoThroughDetection)
{
    const std::string tape = shared_path("testdata/media/Encounter.tap");
    if (!file_exists(tape)) GTEST_SKIP() << "missing " << tape;
    media_drop(s, tape.c_str());
    EXPECT_GT(m->tape.tape_len, 0);
    ASSERT_EQ(s->menu.recent.size(), 1u);

    // The list survives a new session, and its entries sit at the end of the Main Menu.
    const std::string gone = dir.path + "/gone.tap";
    write_file(gone, {0x16, 0x16, 0x16, 0x24, 0, 0, 0, 0});
    recent_note(s, gone);
    unlink(gone.c_str());
    HostSession other;
    session_init(&other, m);
    render_ops_none(&other.render);
    other.menu.recent_file = s->menu.recent_file;
    other.menu.requester = fake_requester;
    menus_init(&other);
    session_attach(s, m);
    ASSERT_EQ(other.menu.recent, (std::vector<std::string>{gone, tape}));
    const std::vector<GuiMenuItem>& l = menu_items(&other, MENU_MAIN);
    ASSERT_EQ(l.size(), 32u);
    EXPECT_EQ(l[30].text, "gone.tap");
    EXPECT_EQ(l[31].text, "Encounter.tap");

    // A file that is no longer there is dropped with a status message.
    session_attach(&other, m);
    other.machine->run_state = RUN_MENU;
    menu_open(&other, MENU_MAIN);
    GuiMenuItem e = l[30];
    e.action(&other, &e, e.arg);
    EXPECT_EQ(other.menu.recent, (std::vector<std::string>{tape}));
    EXPECT_STREQ(other.status_msg, "That file is no longer there");
    gui_shutdown(&other);
    session_attach(s, m);
}

TEST_F(Menus, MappingFilesUseTheirRequesterKinds)
{
    // The file does not exist yet, which a save has to accept.
    record.chosen = dir.path + "/my.kma";
    set_run_state(s, RUN_MENU);
    key(SDLK_k);
    GuiMenuItem* save = menu_find(s, MENU_KEYBOARD, act_save_mapping);
    save->action(s, save, 0);
    EXPECT_EQ(record.kinds.back(), REQ_MAPPING_SAVE);
    // The answer is split and both halves are remembered, the directory without a slash at its
    // end.
    EXPECT_EQ(s->menu.mapping_dir, dir.path);
    EXPECT_EQ(s->menu.mapping_name, "my.kma");
    EXPECT_EQ(m->run_state, RUN_EMULATING);
    struct stat st{};
    EXPECT_EQ(stat(record.chosen.c_str(), &st), 0) << "the mapping file was written";
}

// --- The dialog run, against stand-in dialog programs -------------------------------------

struct Dialog : testing::Test {
    TempDir dir;
    // Writes an executable shell script and returns its path, which can be run like a real dialog
    // program. The stream is closed before the mode is set, so the script is whole when it is
    // started.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string p = dir.path + "/" + name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        chmod(p.c_str(), 0755);
        return p;
    }
};

TEST_F(Dialog, ArgumentVectorsCarryTheKindsFiltersAndStart)
{
    // The program is told apart by its name, with or without a directory in front. Every option is
    // one element of the vector, so spaces and brackets need no quoting. The patterns come in both
    // cases because the file names may.
    const std::vector<std::string> z = dialog_command("/usr/bin/zenity", REQ_TAPE_LOAD, nullptr, "/t/x.tap");
    EXPECT_EQ(z, (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--filename=/t/x.tap",
                                           "--file-filter=Tape Images (*.tap, *.ort, *.wav) | *.tap *.ort *.wav *.TAP *.ORT *.WAV",
                                           "--file-filter=All Files | *"}));
    // With a title given, it follows "--save". Without one, as in the call above, no title option
    // appears.
    const std::vector<std::string> zs = dialog_command("zenity", REQ_DISK_SAVE, "Save disk 1", "/d/");
    EXPECT_EQ(zs[2], "--save");
    EXPECT_EQ(zs[3], "--title=Save disk 1");
    // This program takes the start as a plain argument and its filters as one argument, with a
    // newline between them.
    const std::vector<std::string> k = dialog_command("/usr/bin/kdialog", REQ_SNAPSHOT_LOAD, nullptr, "/s/");
    EXPECT_EQ(k, (std::vector<std::string>{"/usr/bin/kdialog", "--getopenfilename", "/s/",
                                           "*.sna *.SNA|Snapshot files (*.sna)\n*|All Files"}));
}

TEST_F(Dialog, EveryAnswerIsTakenOrRefusedWithAReason)
{
    // Holds quotes, a command substitution, backticks, a newline and a byte that is not valid
    // UTF-8. All of it has to come back unchanged, so the newline inside must survive while the
    // one after the answer is removed.
    const std::string odd = dir.path + "/a \"b\" $(touch pwned); `x` 'c'\nd\xff.tap";
    std::ofstream(odd) << "x";
    // 5001 characters, more than the 4096 that Linux allows for a path. It is used twice: as a
    // dialog's answer and in a direct check.
    const std::string long_path = "/" + std::string(5000, 'a');
    struct Case { const char* name; std::string body; int status; std::string path; };
    // Exit code 1 means cancelled, as does an empty line. Another code, death by a signal, an
    // overlong answer or a zero byte is a failure, and it must come with a reason and without a
    // path.
    const Case cases[] = {
        {"chosen", "printf '%s\\n' '/tmp/x.tap'", DIALOG_CHOSEN, "/tmp/x.tap"},
        {"cancel", "exit 1", DIALOG_CANCELLED, ""},
        {"crash", "kill -SEGV $$", DIALOG_FAILED, ""},
        {"error", "exit 5", DIALOG_FAILED, ""},
        {"long", "printf '%s\\n' '" + long_path + "'", DIALOG_FAILED, ""},
        {"empty", "printf '\\n'", DIALOG_CANCELLED, ""},
        {"zero", "printf 'a\\000b\\n'", DIALOG_FAILED, ""},
        {"odd", "cat \"$1\"", DIALOG_CHOSEN, odd},
    };
    std::ofstream(dir.path + "/answer") << odd << "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prog = script(c.name, c.body);
        // Every script gets the answer file as its first argument, though just the last one prints
        // it. That way the odd name does not have to be written into shell code.
        const DialogResult r = dialog_run({prog, dir.path + "/answer"});
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_EQ(r.path, c.path);
        if (c.status == DIALOG_FAILED) {
            EXPECT_FALSE(r.error.empty());
        }
    }
    EXPECT_FALSE(file_exists(dir.path + "/pwned")) << "no shell saw the path";
    std::string why;
    // A file to load must exist and must not be a directory. A file to save may be new, but its
    // directory has to exist.
    EXPECT_TRUE(requester_check(REQ_TAPE_LOAD, odd, &why)) << why;
    EXPECT_FALSE(requester_check(REQ_TAPE_LOAD, dir.path, &why));
    EXPECT_EQ(why, "'" + display_text(dir.path) + "' is a directory, not a file.");
    EXPECT_FALSE(requester_check(REQ_TAPE_LOAD, dir.path + "/none.tap", &why));
    EXPECT_TRUE(requester_check(REQ_MAPPING_SAVE, dir.path + "/new.kma", &why)) << "a save may name a new file";
    EXPECT_FALSE(requester_check(REQ_MAPPING_SAVE, dir.path + "/no/new.kma", &why));
    EXPECT_FALSE(requester_check(REQ_TAPE_LOAD, long_path, &why));
    // Bytes that cannot be shown become "?", while the newline is kept.
    EXPECT_EQ(display_text("a\xff\nb\x01"), "a?\nb?");
}

TEST_F(Dialog, RequesterSplitsTheAnswerAndRestoresTheWorkingDirectory)
{
    const std::string answer = dir.path + "/tapes/game.tap";
    mkdir((dir.path + "/tapes").c_str(), 0755);
    std::ofstream(answer) << "x";
    // The name "zenity" lets the search along PATH find this script. It uses just commands built
    // into the shell, so it works with a PATH that holds nothing else.
    script("zenity", "cd /; printf '%s\\n' '" + answer + "'");
    const char* old_path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may no longer be good after setenv.
    const std::string saved = old_path ? old_path : "";
    setenv("PATH", dir.path.c_str(), 1);
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    HostSession s;
    session_init(&s, m.get());
    // Both strings go in as the place to start and come out as the answer, so the old values must
    // be gone afterwards.
    std::string d = "tapes", n = "old.tap";
    const int ok = file_requester_dialog(&s, nullptr, &d, &n, REQ_TAPE_LOAD);
    // Put back right after the call, before the result is checked.
    setenv("PATH", saved.c_str(), 1);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(d, dir.path + "/tapes");
    EXPECT_EQ(n, "game.tap");
    EXPECT_STREQ(before, after);
}

} // namespace
