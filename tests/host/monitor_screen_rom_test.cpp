// The monitor's screen on a booted Atmos, driven by key events and read back from the panels'
// cells: F2 at the BASIC prompt shows the machine's registers, the console prompt and the
// VIA's registers; a step highlights what it changed; a breakpoint set by typing "bs" stops
// the machine there; any typed line, however long or odd, only answers on the console.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "gui/gui.h"
#include "gui/monitor_panels.h"
#include "host/emu_event.h"
#include "host/host_session.h"
#include "host/monitor_screen.h"
#include "monitor/disasm.h"
#include "monitor/monitor_state.h"
#include "support/monitor_rig.h"
#include "support/run_program.h"

namespace {

using Rig = MonitorRig;

class MonitorScreenRom : public testing::Test {
protected:
    Rig r;
    void SetUp() override
    {
        const std::string rom = shared_path("roms/basic11b");
        if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
        ASSERT_TRUE(r.boot(rom, 150));
        ASSERT_EQ(r.m->run_state, RUN_EMULATING);
        r.press(SDLK_F2);
        ASSERT_EQ(r.m->run_state, RUN_MONITOR);
        r.draw();
    }
};

TEST_F(MonitorScreenRom, F2ShowsRegistersPromptAndVia)
{
    const Machine* m = r.m.get();
    const Cpu6502& c = m->cpu;
    char want[80];
    const unsigned pc =
        c.irq_lines && !c.flag_i ? mon_read(r.m.get(), 0xFFFE) | mon_read(r.m.get(), 0xFFFF) << 8 : c.next_pc;
    std::snprintf(want, sizeof want, "PC=%04X  SP=01%02X  A=%02X  X=%02X  Y=%02X  LPC=%04X", pc, c.sp, c.a, c.x, c.y,
                  c.last_pc);
    const TextPanel* cpu = r.panel(PANEL_CPU);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(row_text(cpu, 2, 2, 44), want);
    EXPECT_EQ(row_text(cpu, 4, 20, 8), "NV-BDIZC");
    // The listing starts at the instruction shown, drawn brighter than the rest.
    uint16_t at = static_cast<uint16_t>(pc);
    EXPECT_EQ(row_text(cpu, 7, 1, 47), disassemble(machine_monitor(r.m.get()), r.m.get(), &at, nullptr, 0));
    EXPECT_EQ(cpu->fg_plane[7 * cpu->cols + 14], MON_BRIGHT);
    EXPECT_EQ(cpu->fg_plane[8 * cpu->cols + 14], MON_FG);

    const TextPanel* con = r.panel(PANEL_MONITOR);
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->chars[19 * con->cols + 1], ']');
    // The cursor cell is inverted.
    EXPECT_EQ(con->fg_plane[19 * con->cols + 2], MON_BG);
    EXPECT_EQ(con->bg_plane[19 * con->cols + 2], MON_FG);

    const TextPanel* via = r.panel(PANEL_VIA);
    ASSERT_NE(via, nullptr);
    const char* names[16] = {"IORB ", "IORAh", "DDRB ", "DDRA ", "T1CL ", "T1CH ", "T1LL ", "T1LH ",
                             "T2CL ", "T2CH ", "SR   ", "ACR  ", "PCR  ", "IFR  ", "IER  ", "IORA "};
    for (int reg = 0; reg < 16; ++reg) {
        const uint8_t v = via_peek(&m->via, reg);
        std::string bits;
        for (int b = 7; b >= 0; --b) bits += (v >> b & 1) ? '1' : '0';
        std::snprintf(want, sizeof want, "%04X:  %s $%02X %%%s", 0x300 + reg, names[reg], v, bits.c_str());
        EXPECT_EQ(row_text(via, reg + 1, 2, 26), want) << "register " << reg;
    }
}

TEST_F(MonitorScreenRom, StepHighlightsWhatChanged)
{
    // Step until an instruction loads the accumulator with a new value.
    const TextPanel* cpu = r.panel(PANEL_CPU);
    bool seen_a = false;
    for (int i = 0; i < 20000 && !seen_a; ++i) {
        const uint8_t a = r.m->cpu.a;
        const uint32_t cycles = r.m->cpu.cycle_count;
        r.press(SDLK_F10);
        r.draw();
        // Every step moves the PC and the cycle count: both are drawn highlighted.
        EXPECT_TRUE(highlighted(cpu, 5, 2)) << "step " << i;
        EXPECT_EQ(highlighted(cpu, 5, 4), r.m->cpu.cycle_count != cycles) << "step " << i;
        EXPECT_EQ(highlighted(cpu, 22, 2), r.m->cpu.a != a) << "step " << i;
        seen_a = r.m->cpu.a != a;
        // The stack pointer's cells only when it moved.
        EXPECT_EQ(highlighted(cpu, 14, 2), r.m->cpu.sp != r.s->mon.before.cpu.sp) << "step " << i;
    }
    EXPECT_TRUE(seen_a);
    // F9 clears the cycle count, which then differs from the copy.
    r.press(SDLK_F9);
    r.draw();
    EXPECT_EQ(row_text(cpu, 4, 2, 12), "CY=000000000");
}

TEST_F(MonitorScreenRom, TypedBreakpointStopsThere)
{
    Machine* m = r.m.get();
    // The IRQ handler runs 100 times a second at the prompt.
    const uint16_t handler = static_cast<uint16_t>(mon_read(m, 0xFFFE) | mon_read(m, 0xFFFF) << 8);
    char cmd[32];
    std::snprintf(cmd, sizeof cmd, "bs $%04X", handler);
    r.type(cmd);
    r.press(SDLK_RETURN);
    r.draw();
    std::vector<std::string> rows = console_rows(r.panel(PANEL_MONITOR));
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[16], std::string("]") + cmd);
    EXPECT_EQ(rows[17], "00: $" + hex4(handler));
    EXPECT_EQ(r.m->cpu.bp_addr[0], handler);

    r.press(SDLK_F2);
    ASSERT_EQ(m->run_state, RUN_EMULATING);
    run_frames(m, 10);
    ASSERT_EQ(m->run_state, RUN_MONITOR);
    // The interrupt is being taken: the panel shows the handler's address.
    EXPECT_EQ(m->cpu.pc, handler);
    r.draw();
    EXPECT_EQ(row_text(r.panel(PANEL_CPU), 2, 2, 7), "PC=" + hex4(handler));

    // A double-click on the first listing line (the breakpoint's) clears it again.
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 240 + 8 * 20 + 3;
    click.button.y = 12 * 7 + 5;
    monitor_event(r.s, &click);
    monitor_event(r.s, &click);
    EXPECT_EQ(m->cpu.bp_addr[0], -1);
    r.draw();
    rows = console_rows(r.panel(PANEL_MONITOR));
    EXPECT_EQ(rows[17], "]bc 0");
}

TEST_F(MonitorScreenRom, AnyTypedLineOnlyAnswers)
{
    Machine* m = r.m.get();
    const Cpu6502 before = m->cpu;
    std::string long_line(10240, 'z');
    std::string controls;
    for (int c = 1; c < 32; ++c) controls += static_cast<char>(c);
    struct Case { const char* what; std::string line; const char* answer; };
    const Case cases[] = {
        {"empty", "", nullptr},
        {"10 KB", long_line, "???"},
        {"control characters", controls, "???"},
        {"long command", "m " + std::string(5000, '9'), nullptr},
        {"bad address", "bs nowhere", "Address expected"},
        {"bad value", "mm $0500", "Value expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorState* ms = machine_monitor(m);
        const uint64_t before_lines = ms->console.total;
        EXPECT_EQ(monitor_enter_command(r.s, c.line), 0);
        r.draw();
        EXPECT_EQ(m->run_state, RUN_MONITOR);
        EXPECT_GT(ms->console.total, before_lines);
        if (c.answer) {
            EXPECT_EQ(ms->console.lines.back(), c.answer);
        }
    }
    // The same through the keys: a line longer than the command line holds stops growing, and
    // what shows scrolls with the cursor (the ellipsis glyph at the left end).
    for (int i = 0; i < 200; ++i) r.press(SDLK_z);
    r.draw();
    EXPECT_EQ(r.s->mon.cmd_line.size(), static_cast<size_t>(CMD_LINE_MAX));
    const TextPanel* con = r.panel(PANEL_MONITOR);
    EXPECT_EQ(con->chars[19 * con->cols + 1], 22);
    r.press(SDLK_RETURN);
    EXPECT_EQ(machine_monitor(m)->console.lines.back(), "???");
    EXPECT_EQ(m->cpu.a, before.a);
    EXPECT_EQ(m->cpu.next_pc, before.next_pc);
    EXPECT_EQ(m->cpu.bp_enabled, 0);
}

} // namespace
