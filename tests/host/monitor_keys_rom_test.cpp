// The monitor's keys and mouse on a booted Atmos, read back from the machine and the panels:
// the memory watch's keys and what it draws, the command history, F4's choice of the
// information panel, stepping over and skipping, the flags' double-click, what a machine or
// drive switch does to the highlighting, the render-mode switch's fresh command line, a ROM's
// symbol file beside it, and any key at all on the command line.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "monitor/disasm.h"
#include "monitor/monitor_state.h"
#include "support/monitor_rig.h"
#include "support/run_program.h"

namespace {

// The host clock of a test: each look at it moves it on by `step` ms.
unsigned fake_now = 0, fake_step = 0, clock_reads = 0;
unsigned fake_ticks(Machine*)
{
    ++clock_reads;
    fake_now += fake_step;
    return fake_now;
}

constexpr uint8_t TICK_GLYPH = 14, ELLIPSIS_GLYPH = 22;

class MonitorKeys : public testing::Test {
protected:
    MonitorRig r;
    Machine* m = nullptr;
    MonitorState* ms = nullptr;

    std::string rom_base() { return shared_path("roms/basic11b"); }
    void SetUp() override
    {
        if (!file_exists(rom_base() + ".rom")) GTEST_SKIP() << "missing " << rom_base() << ".rom";
        boot(rom_base());
    }
    void boot(const std::string& rom)
    {
        ASSERT_TRUE(r.boot(rom, 150));
        m = r.m.get();
        ms = machine_monitor(m);
        fake_now = 0;
        fake_step = 0;
        clock_reads = 0;
        m->host.ticks_ms = fake_ticks;
        r.press(SDLK_F2);
        ASSERT_EQ(m->run_state, RUN_MONITOR);
        r.draw();
    }
    void command(const std::string& line) { ASSERT_EQ(monitor_enter_command(r.s, line), 0); }
    void poke(uint16_t addr, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) m->mem[static_cast<uint16_t>(addr + i)] = bytes[i];
    }
    // The machine stopped at `pc` with interrupts masked, so steps stay in the test's code.
    void stop_at(uint16_t pc)
    {
        command("r pc $" + hex4(pc));
        ASSERT_EQ(m->cpu.next_pc, pc);
        m->cpu.flag_i = 1;
    }
    const TextPanel* watch() { return r.panel(PANEL_MEMWATCH); }
    // The console line printed right after the last echo of `typed`.
    std::string answer_to(const std::string& typed)
    {
        const std::vector<std::string>& l = ms->console.lines;
        for (size_t i = l.size(); i-- > 0;)
            if (l[i] == "]" + typed) return i + 1 < l.size() ? l[i + 1] : "";
        return "<not echoed>";
    }
    std::string watch_line(uint16_t addr)
    {
        std::string t = hex4(addr) + "  ";
        std::string chars;
        for (int j = 0; j < 8; ++j) {
            const uint8_t v = mon_read(m, static_cast<uint16_t>(addr + j));
            char b[4];
            std::snprintf(b, sizeof b, "%02X ", v);
            t += b;
            chars += v < 32 || v >= 128 ? '.' : static_cast<char>(v);
        }
        return t + " '" + chars + "'";
    }
};

TEST_F(MonitorKeys, MemoryWatchKeysMoveAndEnterAddresses)
{
    r.press(SDLK_F3);
    r.press(SDLK_F3);
    ASSERT_EQ(ms->lower_panel, 2);
    ms->memwatch_addr[0] = 0x0500;
    // How shift is held: its own press and release around the key, or only the key's modifier
    // (the shift went down while the window had no focus).
    enum Shift { NO, KEY, MOD };
    struct Step { const char* what; SDL_Keycode key; Shift shift; uint16_t addr0, addr1; int active; int split; const char* entry; };
    const Step steps[] = {
        {"page down", SDLK_PAGEDOWN, NO, 0x0590, 0, 0, 0, nullptr},
        {"page up", SDLK_PAGEUP, NO, 0x0500, 0, 0, 0, nullptr},
        {"down", SDLK_DOWN, NO, 0x0508, 0, 0, 0, nullptr},
        {"up", SDLK_UP, NO, 0x0500, 0, 0, 0, nullptr},
        {"shift down: a page", SDLK_DOWN, KEY, 0x0590, 0, 0, 0, nullptr},
        {"shift up: a page", SDLK_UP, KEY, 0x0500, 0, 0, 0, nullptr},
        {"a shift held since before the monitor", SDLK_DOWN, MOD, 0x0590, 0, 0, 0, nullptr},
        {"a shift held since before the monitor", SDLK_UP, MOD, 0x0500, 0, 0, 0, nullptr},
        {"tab without the split: nothing", SDLK_TAB, NO, 0x0500, 0, 0, 0, nullptr},
        {"s splits", SDLK_s, NO, 0x0500, 0, 0, 1, nullptr},
        {"split page down: 64", SDLK_PAGEDOWN, NO, 0x0540, 0, 0, 1, nullptr},
        {"tab: the other half", SDLK_TAB, NO, 0x0540, 0, 1, 1, nullptr},
        {"the lower half moves", SDLK_UP, NO, 0x0540, 0xFFF8, 1, 1, nullptr},
        {"a digit opens an entry", SDLK_b, NO, 0x0540, 0xFFF8, 1, 1, "$B"},
        {"s is no digit: the entry stays", SDLK_s, NO, 0x0540, 0xFFF8, 1, 1, "$B"},
        {"digits", SDLK_e, NO, 0x0540, 0xFFF8, 1, 1, "$BE"},
        {"digits", SDLK_1, NO, 0x0540, 0xFFF8, 1, 1, "$BE1"},
        {"digits", SDLK_2, NO, 0x0540, 0xFFF8, 1, 1, "$BE12"},
        {"a fifth digit is not taken", SDLK_3, NO, 0x0540, 0xFFF8, 1, 1, "$BE12"},
        {"backspace", SDLK_BACKSPACE, NO, 0x0540, 0xFFF8, 1, 1, "$BE1"},
        {"enter: the active half's address", SDLK_RETURN, NO, 0x0540, 0x0BE1, 1, 1, nullptr},
        {"escape abandons", SDLK_9, NO, 0x0540, 0x0BE1, 1, 1, "$9"},
        {"escape abandons", SDLK_ESCAPE, NO, 0x0540, 0x0BE1, 1, 1, nullptr},
        {"tab abandons", SDLK_7, NO, 0x0540, 0x0BE1, 1, 1, "$7"},
        {"tab abandons", SDLK_TAB, NO, 0x0540, 0x0BE1, 0, 1, nullptr},
        {"keypad enter", SDLK_a, NO, 0x0540, 0x0BE1, 0, 1, "$A"},
        {"keypad enter", SDLK_KP_ENTER, NO, 0x000A, 0x0BE1, 0, 1, nullptr},
        {"backspace keeps the $", SDLK_4, NO, 0x000A, 0x0BE1, 0, 1, "$4"},
        {"backspace keeps the $", SDLK_BACKSPACE, NO, 0x000A, 0x0BE1, 0, 1, "$"},
        {"backspace keeps the $", SDLK_BACKSPACE, NO, 0x000A, 0x0BE1, 0, 1, "$"},
        {"an entry of no digits changes nothing", SDLK_RETURN, NO, 0x000A, 0x0BE1, 0, 1, nullptr},
        {"s ends the split", SDLK_TAB, NO, 0x000A, 0x0BE1, 1, 1, nullptr},
        {"s ends the split", SDLK_s, NO, 0x000A, 0x0BE1, 0, 0, nullptr},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        r.s->redraw_pending = 0;
        if (st.shift == KEY) r.key(SDLK_LSHIFT, true);
        r.press(st.key, st.shift == MOD);
        if (st.shift == KEY) r.key(SDLK_LSHIFT, false);
        EXPECT_EQ(r.s->redraw_pending, 1);
        EXPECT_EQ(ms->memwatch_addr[0], st.addr0);
        if (st.split) {
            EXPECT_EQ(ms->memwatch_addr[1], st.addr1);
        }
        EXPECT_EQ(ms->memwatch_active, st.active);
        EXPECT_EQ(ms->memwatch_split, st.split);
        EXPECT_EQ(r.s->mon.watch_entry_on, st.entry != nullptr);
        if (st.entry) {
            EXPECT_EQ(r.s->mon.watch_entry, st.entry);
        }
        // The keys never reach the command line while the watch is shown.
        EXPECT_TRUE(r.s->mon.cmd_line.empty());
    }
}

TEST_F(MonitorKeys, MemoryWatchDrawsRowsSplitEntryAndChanges)
{
    command("mw $0500");
    ASSERT_EQ(ms->lower_panel, 2);
    poke(0x0500, {'H', 'i', 0x00, 0x7F, 0x80, 'z', 0x20, 0x41});
    r.draw();
    const TextPanel* p = watch();
    ASSERT_NE(p, nullptr);
    for (int row = 1; row <= 19; ++row)
        EXPECT_EQ(row_text(p, row, 1, 41), watch_line(static_cast<uint16_t>(0x0500 + 8 * (row - 1)))) << "row " << row;
    EXPECT_EQ(row_text(p, 1, 1, 41), "0500  48 69 00 7F 80 7A 20 41  'Hi.\x7F.z A'");

    // Split: two halves, a rule between them, the tick on the active half's frame cell.
    r.press(SDLK_s);
    ms->memwatch_addr[1] = 0x0600;
    r.draw();
    EXPECT_EQ(row_text(p, 1, 1, 41), watch_line(0x0500));
    EXPECT_EQ(row_text(p, 9, 1, 41), watch_line(0x0540));
    EXPECT_EQ(row_text(p, 11, 1, 41), watch_line(0x0600));
    EXPECT_EQ(p->chars[10 * p->cols + 5], 2) << "the rule";
    EXPECT_EQ(p->chars[1 * p->cols + 0], TICK_GLYPH);
    EXPECT_NE(p->chars[11 * p->cols + 0], TICK_GLYPH);
    r.press(SDLK_TAB);
    r.draw();
    EXPECT_NE(p->chars[1 * p->cols + 0], TICK_GLYPH);
    EXPECT_EQ(p->chars[11 * p->cols + 0], TICK_GLYPH);

    // An address entry is drawn in its box; Escape takes the box away.
    r.press(SDLK_c);
    r.press(SDLK_0);
    r.draw();
    EXPECT_EQ(row_text(p, 9, 18, 5), "$C0  ");
    EXPECT_NE(p->chars[8 * p->cols + 17], ' ') << "the box's frame";
    r.press(SDLK_ESCAPE);
    r.press(SDLK_s);
    r.draw();
    EXPECT_EQ(row_text(p, 9, 1, 41), watch_line(0x0540));

    // A byte changed by a command is highlighted (digits and character) until the next step.
    EXPECT_EQ(highlighted_cells(p), 0);
    command("mm $0503 $21");
    r.draw();
    EXPECT_EQ(row_text(p, 1, 16, 2), "21");
    for (int col : {16, 17, 36}) EXPECT_TRUE(highlighted(p, col, 1)) << "column " << col;
    EXPECT_EQ(highlighted_cells(p), 3);
    r.press(SDLK_F10);
    r.draw();
    EXPECT_EQ(highlighted_cells(p), 0) << "the step took a new copy";
}

TEST_F(MonitorKeys, HistoryUpAndDown)
{
    const TextPanel* con = r.panel(PANEL_MONITOR);
    // Up with an empty history does nothing.
    r.press(SDLK_UP);
    EXPECT_TRUE(r.s->mon.cmd_line.empty());
    // Eleven distinct commands, the last one twice: kept once, the first one dropped.
    for (int i = 1; i <= 11; ++i) {
        r.type("m " + std::to_string(i));
        r.press(SDLK_RETURN);
    }
    r.type("m 11");
    r.press(SDLK_RETURN);
    ASSERT_EQ(r.s->mon.history.size(), 10u);
    for (int i = 11; i >= 2; --i) {
        r.press(SDLK_UP);
        EXPECT_EQ(r.s->mon.cmd_line, "m " + std::to_string(i));
        EXPECT_EQ(r.s->mon.cmd_cursor, static_cast<int>(r.s->mon.cmd_line.size()));
    }
    r.press(SDLK_UP);
    EXPECT_EQ(r.s->mon.cmd_line, "m 2") << "the oldest kept line stays";
    r.draw();
    EXPECT_EQ(row_text(con, 19, 1, 6), "]m 2  ");
    // Down goes back to the newer lines, and past the newest to an empty line.
    for (int i = 3; i <= 11; ++i) {
        r.press(SDLK_DOWN);
        EXPECT_EQ(r.s->mon.cmd_line, "m " + std::to_string(i));
    }
    r.press(SDLK_DOWN);
    EXPECT_TRUE(r.s->mon.cmd_line.empty());
    EXPECT_EQ(r.s->mon.history_pos, -1);
    r.press(SDLK_UP);
    EXPECT_EQ(r.s->mon.cmd_line, "m 11");
    // A line taken from the history is edited and entered as typed.
    r.press(SDLK_BACKSPACE);
    r.press(SDLK_2);
    r.press(SDLK_RETURN);
    EXPECT_EQ(r.s->mon.history.front(), "m 12");
    EXPECT_EQ(answer_to("m 12").substr(0, 6), "000C  ");
    // In assembler mode Up and Down leave the line alone.
    command("a $0500");
    ASSERT_EQ(ms->asm_mode, 1);
    r.type("nop");
    r.press(SDLK_UP);
    r.press(SDLK_DOWN);
    EXPECT_EQ(r.s->mon.cmd_line, "nop");
    r.press(SDLK_RETURN);
    r.press(SDLK_RETURN);
    EXPECT_EQ(ms->asm_mode, 0);
    EXPECT_EQ(m->mem[0x0500], 0xEA);
}

TEST_F(MonitorKeys, F4CyclesThePanelsTheMachineHas)
{
    const std::string mdisc = shared_path("roms/microdis");
    if (!file_exists(mdisc + ".rom")) GTEST_SKIP() << "missing " << mdisc << ".rom";
    std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s", mdisc.c_str());
    load_disk_roms(m, DRV_NONE);
    ASSERT_TRUE(m->disk.mdisc_rom_loaded);
    struct Case { const char* what; int drive; int twilighte; std::vector<int> panels; };
    const Case cases[] = {
        {"Atmos", DRV_NONE, 0, {INFO_AY, INFO_VIA, INFO_AY}},
        {"Atmos with a Microdisc", DRV_MICRODISC, 0, {INFO_AY, INFO_DISK, INFO_VIA}},
        {"and the Twilighte board", DRV_MICRODISC, 1, {INFO_AY, INFO_DISK, INFO_TWILIGHTE, INFO_VIA}},
        {"Twilighte without disks", DRV_NONE, 1, {INFO_AY, INFO_TWILIGHTE, INFO_VIA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (m->drive_type != c.drive) {
            ASSERT_TRUE(drive_switch(m, c.drive));
            r.press(SDLK_F2);
            ASSERT_EQ(m->run_state, RUN_MONITOR);
        }
        m->twilighte_enabled = c.twilighte;
        r.s->mon.info_panel = INFO_VIA;
        for (int want : c.panels) {
            r.s->redraw_pending = 0;
            r.press(SDLK_F4);
            EXPECT_EQ(r.s->mon.info_panel, want);
            EXPECT_EQ(r.s->redraw_pending, 1);
            r.draw();
        }
    }
    m->twilighte_enabled = 0;
}

TEST_F(MonitorKeys, StepOverAndSkip)
{
    // $0500: JSR $0600; LDY #1. $0600: INX; INX; RTS. $0700: JSR $0710. $0710: JMP $0710.
    poke(0x0500, {0x20, 0x00, 0x06, 0xA0, 0x01});
    poke(0x0600, {0xE8, 0xE8, 0x60});
    poke(0x0700, {0x20, 0x10, 0x07});
    poke(0x0710, {0x4C, 0x10, 0x07});
    command("r x $10");
    command("bs $0601");   // inside the routine: a step over never stops there
    ASSERT_EQ(m->cpu.bp_addr[0], 0x0601);

    struct Case { const char* what; uint16_t pc; SDL_Keycode key; bool shift; uint16_t next_pc; uint8_t x; bool executes; int pushed; };
    const Case cases[] = {
        {"F12 skips a three-byte instruction", 0x0500, SDLK_F12, false, 0x0503, 0x10, false, 0},
        {"F12 skips a two-byte instruction", 0x0503, SDLK_F12, false, 0x0505, 0x10, false, 0},
        {"F12 skips a one-byte instruction", 0x0600, SDLK_F12, false, 0x0601, 0x10, false, 0},
        {"F11 runs the whole subroutine", 0x0500, SDLK_F11, false, 0x0503, 0x12, true, 0},
        {"shift F10 is F11", 0x0500, SDLK_F10, true, 0x0503, 0x14, true, 0},
        {"F10 steps into it", 0x0500, SDLK_F10, false, 0x0600, 0x14, true, 2},
        {"F11 on another instruction is one step", 0x0600, SDLK_F11, false, 0x0601, 0x15, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stop_at(c.pc);
        const Cpu6502 before = m->cpu;
        std::vector<uint8_t> ram(m->mem, m->mem + 0x10000);
        r.s->redraw_pending = 0;
        if (c.shift) r.key(SDLK_LSHIFT, true);
        r.press(c.key);
        if (c.shift) r.key(SDLK_LSHIFT, false);
        EXPECT_EQ(m->run_state, RUN_MONITOR);
        EXPECT_EQ(r.s->redraw_pending, 1);
        EXPECT_EQ(m->cpu.next_pc, c.next_pc);
        EXPECT_EQ(m->cpu.x, c.x);
        EXPECT_EQ(m->cpu.sp, static_cast<uint8_t>(before.sp - c.pushed));
        if (!c.executes) {
            EXPECT_EQ(m->cpu.a, before.a);
            EXPECT_EQ(m->cpu.y, before.y);
            EXPECT_EQ(m->cpu.cycle_count, before.cycle_count);
            EXPECT_TRUE(std::equal(ram.begin(), ram.end(), m->mem)) << "memory is left alone";
        } else {
            EXPECT_GT(m->cpu.cycle_count, before.cycle_count);
        }
        // A step leaves the before-change copy at the state before it.
        if (c.executes) {
            EXPECT_EQ(r.s->mon.before.cpu.next_pc, c.pc);
        }
    }

    // A subroutine that never returns: the step over gives up after five seconds of the host's
    // clock, with the machine inside the routine.
    stop_at(0x0700);
    fake_step = 10;
    clock_reads = 0;
    const unsigned start = fake_now;
    r.press(SDLK_F11);
    EXPECT_EQ(m->run_state, RUN_MONITOR);
    EXPECT_EQ(m->cpu.next_pc, 0x0710);
    EXPECT_GE(fake_now - start, 5000u);
    EXPECT_LT(fake_now - start, 5000u + 2 * fake_step) << "it stops once the time is up";
    EXPECT_GT(clock_reads, 2u);
}

TEST_F(MonitorKeys, DoubleClickOnAFlagInvertsIt)
{
    struct Case { const char* what; int col; uint8_t Cpu6502::*flag; };
    const Case cases[] = {
        {"N", 20, &Cpu6502::flag_n}, {"V", 21, &Cpu6502::flag_v}, {"B", 23, &Cpu6502::flag_b},
        {"D", 24, &Cpu6502::flag_d}, {"I", 25, &Cpu6502::flag_i}, {"Z", 26, &Cpu6502::flag_z},
        {"C", 27, &Cpu6502::flag_c},
    };
    const TextPanel* cpu = r.panel(PANEL_CPU);
    fake_step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.press(SDLK_F10);
        mon_save_state(r.s);   // a copy of the present state: nothing highlighted on the flags row
        r.draw();
        const uint8_t was = m->cpu.*c.flag;
        EXPECT_FALSE(highlighted(cpu, c.col, 5));
        r.click_cpu_cell(c.col, 5);
        EXPECT_EQ(m->cpu.*c.flag, was) << "one press is no double-click";
        r.click_cpu_cell(c.col, 5);
        EXPECT_EQ(m->cpu.*c.flag, !was);
        r.draw();
        EXPECT_EQ(row_text(cpu, 5, c.col, 1), std::string(1, m->cpu.*c.flag ? '1' : '0'));
        EXPECT_TRUE(highlighted(cpu, c.col, 5)) << "differs from the copy taken before the change";
        // A third press starts again; the fourth is the next double-click.
        r.click_cpu_cell(c.col, 5);
        EXPECT_EQ(m->cpu.*c.flag, !was);
        r.click_cpu_cell(c.col, 5);
        EXPECT_EQ(m->cpu.*c.flag, was);
    }
    // No double-click: presses on two cells, or a second press after a second or more.
    const Cpu6502 before = m->cpu;
    r.click_cpu_cell(26, 5);
    r.click_cpu_cell(27, 5);
    fake_step = 1000;
    r.click_cpu_cell(25, 5);
    r.click_cpu_cell(25, 5);
    // The fixed digit between V and B, and the rows around the flags, are no flags.
    fake_step = 0;
    for (int col : {22, 19, 28}) {
        r.click_cpu_cell(col, 5);
        r.click_cpu_cell(col, 5);
    }
    r.click_cpu_cell(26, 4);
    r.click_cpu_cell(26, 4);
    EXPECT_EQ(m->cpu.flag_z, before.flag_z);
    EXPECT_EQ(m->cpu.flag_c, before.flag_c);
    EXPECT_EQ(m->cpu.flag_i, before.flag_i);
    EXPECT_EQ(m->cpu.flag_v, before.flag_v);
    EXPECT_EQ(m->cpu.flag_b, before.flag_b);
    EXPECT_EQ(m->cpu.flag_n, before.flag_n);
    EXPECT_EQ(m->cpu.bp_enabled, 0) << "no breakpoint set by those presses";
}

// After a switch the copy is another machine's: nothing is drawn as changed against it.
TEST_F(MonitorKeys, SwitchesLeaveNothingHighlighted)
{
    const std::string oric1 = shared_path("roms/basic10");
    const std::string mdisc = shared_path("roms/microdis");
    for (const std::string& p : {oric1, mdisc})
        if (!file_exists(p + ".rom")) GTEST_SKIP() << "missing " << p << ".rom";
    std::snprintf(m->opt.oric1rom, sizeof m->opt.oric1rom, "%s", oric1.c_str());
    std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s", mdisc.c_str());
    load_disk_roms(m, DRV_NONE);
    ms->memwatch_addr[0] = 0x0000;   // the zero page, which the ROM changes all the time
    struct Case { const char* what; int (*change)(Machine*); bool highlights; };
    const Case cases[] = {
        {"emulation alone", [](Machine*) { return 1; }, true},
        {"machine switch", [](Machine* mm) { return machine_switch(mm, MACH_ORIC1 | 0xFFFF0000u); }, false},
        {"drive switch", [](Machine* mm) { return drive_switch(mm, DRV_MICRODISC); }, false},
        {"back to the Atmos", [](Machine* mm) { return machine_switch(mm, MACH_ATMOS | 0xFFFF0000u); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.press(SDLK_F2);   // leaving takes the copy
        ASSERT_EQ(m->run_state, RUN_EMULATING);
        ASSERT_TRUE(c.change(m));
        run_frames(m, 20);
        r.press(SDLK_F2);
        ASSERT_EQ(m->run_state, RUN_MONITOR);
        int lit = 0;
        for (int info : {INFO_VIA, INFO_AY}) {
            r.s->mon.info_panel = info;
            for (int lower : {0, 2}) {
                ms->lower_panel = lower;
                r.draw();
                lit += highlighted_cells(r.panel(PANEL_CPU));
                lit += highlighted_cells(r.panel(info == INFO_VIA ? PANEL_VIA : PANEL_AY));
                if (lower == 2) lit += highlighted_cells(watch());
            }
        }
        EXPECT_EQ(lit > 0, c.highlights);
        // The next copy is compared against again: a step shows what it changed.
        r.press(SDLK_F10);
        r.draw();
        EXPECT_GT(highlighted_cells(r.panel(PANEL_CPU)), 0);
        ms->lower_panel = 0;
    }
}

// The render-mode switch builds a new window: the command line starts empty, the console one
// row further up, history and assembler state kept.
TEST_F(MonitorKeys, FreshCommandLineAfterANewWindow)
{
    r.type("m 1");
    r.press(SDLK_RETURN);
    r.type("half typed");
    r.press(SDLK_UP);
    ASSERT_EQ(r.s->mon.cmd_line, "m 1");
    const uint64_t lines = ms->console.total;
    monitor_reset_command_line(r.s);
    EXPECT_TRUE(r.s->mon.cmd_line.empty());
    EXPECT_EQ(r.s->mon.cmd_cursor, 0);
    EXPECT_EQ(r.s->mon.history_pos, -1);
    EXPECT_EQ(ms->console.total, lines + 1);
    EXPECT_EQ(r.s->mon.history.size(), 1u);
    r.draw();
    const TextPanel* con = r.panel(PANEL_MONITOR);
    EXPECT_EQ(row_text(con, 19, 1, 12), "]           ");
    EXPECT_EQ(row_text(con, 18, 1, 4), "    ");
    r.press(SDLK_UP);
    EXPECT_EQ(r.s->mon.cmd_line, "m 1");
}

// Any key on the command line: printable ones are taken up to the line's length, control keys
// do nothing but their own job, and entering the line only ever answers on the console.
TEST_F(MonitorKeys, EveryKeyOnTheCommandLineIsHarmless)
{
    const Cpu6502 before = m->cpu;
    const std::vector<uint8_t> ram(m->mem, m->mem + 0x10000);
    const TextPanel* con = r.panel(PANEL_MONITOR);

    // 10 KB typed key by key: the line stops at its length and scrolls with the cursor.
    for (int i = 0; i < 10240; ++i) r.press(static_cast<SDL_Keycode>('a' + i % 26), i % 3 == 0);
    EXPECT_EQ(r.s->mon.cmd_line.size(), static_cast<size_t>(CMD_LINE_MAX));
    r.draw();
    EXPECT_EQ(con->chars[19 * con->cols + 1], ELLIPSIS_GLYPH);
    for (int i = 0; i < 50; ++i) r.press(SDLK_LEFT);
    r.draw();
    EXPECT_EQ(con->chars[19 * con->cols + 48], ELLIPSIS_GLYPH) << "more text to the right";
    r.press(SDLK_RETURN);
    EXPECT_EQ(ms->console.lines.back(), "???");
    EXPECT_TRUE(r.s->mon.cmd_line.empty());

    // Every control character's key, and the keys beyond the printable ones, on a typed line.
    r.type("m 1");
    std::vector<SDL_Keycode> keys;
    for (int k = 0; k < 32; ++k)
        if (k != SDLK_RETURN && k != SDLK_BACKSPACE) keys.push_back(k);
    for (SDL_Keycode k : std::initializer_list<SDL_Keycode>{SDLK_DELETE, SDLK_INSERT, SDLK_HOME, SDLK_END, SDLK_KP_0, SDLK_CAPSLOCK, SDLK_LCTRL,
                          SDLK_LALT, SDLK_LGUI, SDLK_PRINTSCREEN, SDLK_MENU, static_cast<SDL_Keycode>(0x40000000),
                          static_cast<SDL_Keycode>(0x7FFFFFFF), static_cast<SDL_Keycode>(-1), static_cast<SDL_Keycode>(200)})
        keys.push_back(k);
    for (SDL_Keycode k : keys) {
        SCOPED_TRACE(k);
        r.press(k);
        r.press(k, true);
        EXPECT_EQ(r.s->mon.cmd_line, "m 1");
        EXPECT_EQ(m->run_state, RUN_MONITOR);
    }
    r.draw();
    EXPECT_EQ(row_text(con, 19, 1, 5), "]m 1 ");
    // The same keys in the memory watch and in an address entry there.
    r.press(SDLK_F3);
    r.press(SDLK_F3);
    const uint16_t watched = ms->memwatch_addr[0];
    for (SDL_Keycode k : keys) {
        if (k == SDLK_TAB || k == SDLK_ESCAPE) continue;
        r.press(k);
    }
    EXPECT_EQ(ms->memwatch_addr[0], watched);
    r.press(SDLK_f);
    for (SDL_Keycode k : keys) {
        if (k == SDLK_TAB || k == SDLK_ESCAPE) continue;
        r.press(k);
    }
    EXPECT_EQ(r.s->mon.watch_entry, "$F");
    r.press(SDLK_ESCAPE);
    r.press(SDLK_F3);
    ASSERT_EQ(ms->lower_panel, 0);
    r.press(SDLK_RETURN);
    EXPECT_EQ(answer_to("m 1").substr(0, 6), "0001  ");

    EXPECT_EQ(m->cpu.a, before.a);
    EXPECT_EQ(m->cpu.next_pc, before.next_pc);
    EXPECT_EQ(m->cpu.bp_enabled, 0);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), m->mem));
}

// A ROM's symbol file beside it is read at set-up into the ROM symbols; the listing names the
// address.
TEST(MonitorRomSymbols, SymFileBesideTheRomNamesItsAddresses)
{
    const std::string shared = shared_path("roms/basic11b.rom");
    if (!file_exists(shared)) GTEST_SKIP() << "missing " << shared;
    TempDir dir;
    const std::string roms = dir.path + "/roms";
    ASSERT_EQ(mkdir(roms.c_str(), 0755), 0);
    const std::string image = read_file(shared);
    ASSERT_EQ(image.size(), 16384u);
    std::ofstream(roms + "/basic11b.rom", std::ios::binary) << image;
    const uint16_t reset = static_cast<uint16_t>(static_cast<uint8_t>(image[0x3FFC]) | static_cast<uint8_t>(image[0x3FFD]) << 8);
    const uint16_t irq = static_cast<uint16_t>(static_cast<uint8_t>(image[0x3FFE]) | static_cast<uint8_t>(image[0x3FFF]) << 8);
    std::ofstream(roms + "/basic11b.sym") << hex4(reset) << " ColdStart\n"
                                          << "al 00" << hex4(irq) << " .IrqHandlerWithALongName\n"
                                          << "not a symbol line\n";
    MonitorRig r;
    ASSERT_TRUE(r.boot(roms + "/basic11b", 10));
    Machine* m = r.m.get();
    MonitorState* ms = machine_monitor(m);
    ASSERT_EQ(ms->rom_symbols.count, 2u);
    EXPECT_STREQ(ms->rom_symbols.entries[0].name, "ColdStart");
    EXPECT_EQ(ms->rom_symbols.entries[0].addr, reset);
    EXPECT_EQ(ms->rom_symbols.entries[0].flags, SYM_ROM);
    EXPECT_EQ(ms->user_symbols.count, 0u);

    uint16_t at = reset;
    EXPECT_EQ(disassemble(ms, m, &at, nullptr, 0).substr(0, 11), "ColdStart  ");
    at = irq;
    const std::string irq_line = disassemble(ms, m, &at, nullptr, 0);
    EXPECT_EQ(irq_line.substr(0, 10), "IrqHandler");
    EXPECT_EQ(static_cast<uint8_t>(irq_line[10]), ELLIPSIS_GLYPH);

    // Typed on the command line: the listing on the console, the name as an address.
    r.press(SDLK_F2);
    ASSERT_EQ(m->run_state, RUN_MONITOR);
    r.type("d ColdStart");
    r.press(SDLK_RETURN);
    const auto& lines = ms->console.lines;
    ASSERT_GE(lines.size(), 2u);
    const auto listing = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("ColdStart", 0) == 0; });
    ASSERT_NE(listing, lines.end());
    EXPECT_NE(listing->find(hex4(reset)), std::string::npos);
}

} // namespace
