#include "host/monitor_screen.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "core/emulator.h"
#include "core/machine.h"
#include "gui/monitor_panels.h"
#include "host/emu_event.h"
#include "host/host_session.h"
#include "host/run_states.h"
#include "monitor/disasm.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "monitor/value_parse.h"
#include "video/ula.h"

namespace {

// Both pages are multiples of the 8 bytes an arrow key moves, 18 and 8 such steps, so paging keeps
// the column alignment.
constexpr int WATCH_PAGE = 144, WATCH_SPLIT_PAGE = 64;
constexpr int WATCH_ENTRY_DIGITS = 4;
// The 6502 panel's place on the screen (slot 3) and its clickable cells.
constexpr int CPU_PANEL_X = 240, CPU_PANEL_Y = 0, CPU_PANEL_COLS = 50, CPU_PANEL_ROWS = 19;
// Rows are counted in character cells from the top of the panel, not of the screen.
constexpr int FLAGS_ROW = 5, LISTING_FIRST_ROW = 7;
// Steps between two looks at the clock during a step over.
constexpr int STEP_OVER_CLOCK_EVERY = 1024;

// The host's clock is preferred when one is installed. Callers only subtract two readings, and
// unsigned subtraction stays right when the counter wraps.
unsigned now_ms(Machine* m) { return m->host.ticks_ms ? m->host.ticks_ms(m) : SDL_GetTicks(); }

int is_shift(SDL_Keycode key) { return key == SDLK_LSHIFT || key == SDLK_RSHIFT; }

// The cast relies on host_context holding the HostSession that monitor_screen_init stored there.
void copy_hook(MonitorState* ms, Machine*) { mon_save_state(static_cast<HostSession*>(ms->host_context)); }

// Only the valid marks are cleared; the memory buffer stays allocated and is filled again by the
// next copy.
void invalidate_hook(MonitorState* ms)
{
    MonitorCopy& b = static_cast<HostSession*>(ms->host_context)->mon.before;
    b.mem_valid = b.cpu_valid = b.ay_valid = b.via_valid = b.via2_valid = 0;
}

// mon_save_state through the monitor's flag, so that a later command does not copy again.
void save_before(HostSession* s) { mon_take_before_copy(machine_monitor(s->machine), s->machine, 1); }

void leave_monitor(HostSession* s)
{
    monitor_leave_step(s->machine);
    s->statusbar_dirty = 1;
    set_run_state(s, RUN_EMULATING);
    s->redraw_pending = 1;
}

// cmd_scroll follows the cursor so that it stays in view.
void follow_cursor(MonitorScreen& ms)
{
    // The window moves just far enough. With 46 visible characters, cursor 46 keeps scroll 0,
    // cursor 47 gives scroll 1 and cursor 50 gives 4; moving left of the window pulls the scroll
    // back to the cursor.
    if (ms.cmd_scroll > ms.cmd_cursor) ms.cmd_scroll = ms.cmd_cursor;
    if (ms.cmd_cursor >= ms.cmd_scroll + CMD_VISIBLE) ms.cmd_scroll = ms.cmd_cursor - CMD_VISIBLE;
    if (ms.cmd_scroll < 0) ms.cmd_scroll = 0;
}

// The cursor goes to the end of the new text, and a text longer than the window is scrolled so
// that its end shows.
void set_line(MonitorScreen& ms, const std::string& text)
{
    ms.cmd_line = text;
    ms.cmd_cursor = static_cast<int>(text.size());
    ms.cmd_scroll = 0;
    follow_cursor(ms);
}

// The console line at `index` of all lines ever printed, when the scroll-back still has it.
std::string* console_line_at(MonitorConsole& c, uint64_t index)
{
    // total counts lines that have since been dropped, so first is the number of the oldest line
    // kept. With 500 printed and 200 kept, first is 300: index 450 is lines[150], and 299 gives
    // null.
    const uint64_t first = c.total - c.lines.size();
    if (index < first || index >= c.total) return nullptr;
    return &c.lines[static_cast<size_t>(index - first)];
}

int assembler_enter(HostSession* s, const std::string& line)
{
    Machine* m = s->machine;
    MonitorState* ms = machine_monitor(m);
    // The prompt and the text as they stood; the assembler may replace them with its listing
    // of the line (or the line marked "???").
    mon_printf(ms, " %04X:%s", ms->mon_addr, line.c_str());
    // Kept as a running number and not as a pointer, because the command may print more lines and
    // the scroll-back may drop or move old ones.
    const uint64_t echo = ms->console.total - 1;
    // Emptied beforehand so that text found here after the call is known to come from this line.
    ms->console.command_row.clear();
    const int quit = mon_enter_line(ms, m, line.c_str(), &s->redraw_pending);
    if (!ms->console.command_row.empty()) {
        if (std::string* l = console_line_at(ms->console, echo)) *l = ms->console.command_row;
        ms->console.command_row.clear();
    }
    return quit;
}

void history_add(MonitorScreen& ms, const std::string& line)
{
    // Only a repeat of the newest entry is skipped; the same line entered earlier, with others in
    // between, is stored again.
    if (!ms.history.empty() && ms.history.front() == line) return;
    ms.history.insert(ms.history.begin(), line);
    if (ms.history.size() > HISTORY_KEEP) ms.history.resize(HISTORY_KEEP);
}

int cmdline_key(HostSession* s, SDL_Keycode key, int shift)
{
    MonitorScreen& sc = s->mon;
    MonitorState* ms = machine_monitor(s->machine);
    // The limit depends on the mode and is checked only when a character is typed. A recalled
    // history line is not cut to it.
    const size_t limit = ms->asm_mode ? ASM_INPUT_MAX : CMD_LINE_MAX;
    switch (key) {
    case SDLK_BACKSPACE:
        if (sc.cmd_cursor > 0) {
            sc.cmd_line.erase(static_cast<size_t>(sc.cmd_cursor - 1), 1);
            --sc.cmd_cursor;
        }
        break;
    case SDLK_LEFT:
        if (sc.cmd_cursor > 0) --sc.cmd_cursor;
        break;
    case SDLK_RIGHT:
        if (sc.cmd_cursor < static_cast<int>(sc.cmd_line.size())) ++sc.cmd_cursor;
        break;
    case SDLK_UP:
        // history_pos is -1 when no entry is recalled. With three entries, Up goes to 0, 1 and 2
        // and then stays; assembler mode has no recall.
        if (!ms->asm_mode && sc.history_pos < static_cast<int>(sc.history.size()) - 1)
            set_line(sc, sc.history[static_cast<size_t>(++sc.history_pos)]);
        break;
    case SDLK_DOWN:
        if (ms->asm_mode) break;
        if (sc.history_pos > 0) {
            set_line(sc, sc.history[static_cast<size_t>(--sc.history_pos)]);
        } else {
            // Going below the newest entry, or pressing Down without a recall, empties the line.
            set_line(sc, "");
            sc.history_pos = -1;
        }
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
        // Copied before the line is cleared, so the command runs with an empty prompt already in
        // place.
        const std::string line = sc.cmd_line;
        set_line(sc, "");
        return monitor_enter_command(s, line);
    }
    default:
        // The range matches the one key_to_char accepts, so its zero result is not inserted into
        // the line.
        if (key >= 32 && key <= 126 && sc.cmd_line.size() < limit) {
            sc.cmd_line.insert(static_cast<size_t>(sc.cmd_cursor), 1, key_to_char(key, shift));
            ++sc.cmd_cursor;
        }
        break;
    }
    follow_cursor(sc);
    return 0;
}

int hex_digit(SDL_Keycode key)
{
    // SDL reports letter keys in lower case whatever the shift state, so upper case needs no test.
    if (key >= '0' && key <= '9') return static_cast<int>(key - '0');
    if (key >= 'a' && key <= 'f') return static_cast<int>(key - 'a' + 10);
    return -1;
}

void memwatch_key(HostSession* s, SDL_Keycode key, int shift)
{
    MonitorScreen& sc = s->mon;
    Machine* m = s->machine;
    MonitorState* ms = machine_monitor(m);
    // Without a split, half 0 is used whatever memwatch_active holds. addr is a reference, so the
    // cases below change the monitor state directly.
    const int half = ms->memwatch_split ? ms->memwatch_active & 1 : 0;
    uint16_t& addr = ms->memwatch_addr[half];
    const int page = ms->memwatch_split ? WATCH_SPLIT_PAGE : WATCH_PAGE;
    switch (key) {
    // The cast wraps within 64 KB: page up by 144 from $0010 gives $FF80.
    case SDLK_PAGEUP: addr = static_cast<uint16_t>(addr - page); break;
    case SDLK_PAGEDOWN: addr = static_cast<uint16_t>(addr + page); break;
    case SDLK_UP: addr = static_cast<uint16_t>(addr - (shift ? page : 8)); break;
    case SDLK_DOWN: addr = static_cast<uint16_t>(addr + (shift ? page : 8)); break;
    case SDLK_TAB:
        if (ms->memwatch_split) {
            ms->memwatch_active ^= 1;
            // A half-typed address is dropped, since Enter would otherwise apply it to the other
            // half.
            sc.watch_entry_on = 0;
        }
        break;
    case SDLK_BACKSPACE:
        // The leading "$" is not removed, so the entry still reads as hexadecimal when digits
        // follow.
        if (sc.watch_entry_on && sc.watch_entry.size() > 1) sc.watch_entry.pop_back();
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (sc.watch_entry_on) {
            // The entry closes whether or not the text parses; a bare "$" or other unparsed text
            // leaves the address unchanged.
            sc.watch_entry_on = 0;
            long v = 0;
            int pos = 0;
            if (parse_value(ms, m, &v, sc.watch_entry.c_str(), &pos, 0, 0, 0, 0)) addr = static_cast<uint16_t>(v);
        }
        break;
    case SDLK_ESCAPE: sc.watch_entry_on = 0; break;
    default: {
        const int d = hex_digit(key);
        if (d >= 0) {
            if (!sc.watch_entry_on) {
                sc.watch_entry_on = 1;
                sc.watch_entry.assign(1, '$');
            }
            // Digits after the fourth are ignored. Typing 1 and then a gives "$1A".
            if (sc.watch_entry.size() < 1 + WATCH_ENTRY_DIGITS) sc.watch_entry += "0123456789ABCDEF"[d];
        } else if (key == SDLK_s && !sc.watch_entry_on) {
            ms->memwatch_split ^= 1;
            // Back to the first half, so a later split starts with that one active.
            if (!ms->memwatch_split) ms->memwatch_active = 0;
        }
        break;
    }
    }
}

void step_over(HostSession* s)
{
    Machine* m = s->machine;
    Cpu6502& c = m->cpu;
    save_before(s);
    // 0x20 is the 6502's JSR. Any other instruction has no call to run through, so a single step
    // does.
    if (mon_read(m, c.next_pc) != 0x20) {
        emu_step(m);
        return;
    }
    // Steps run without breakpoint checks: only the return, or the clock, ends the step over.
    const uint16_t back = static_cast<uint16_t>(c.next_pc + 3);
    const unsigned start = now_ms(m);
    for (long n = 1;; ++n) {
        emu_step(m);
        if (c.next_pc == back) break;
        // A subroutine that does not return would hang the program here. After 5000 ms the loop
        // gives up and the machine stays wherever it has got to. Reading the clock once in 1024
        // steps keeps its cost low.
        if (n % STEP_OVER_CLOCK_EVERY == 0 && now_ms(m) - start >= STEP_OVER_LIMIT_MS) break;
    }
}

void next_info_panel(HostSession* s)
{
    Machine* m = s->machine;
    int& p = s->mon.info_panel;
    p = (p + 1) % INFO_PANELS;
    // The order of these three tests follows the panel order, because each may land on a panel the
    // next must skip. With no drive and no Twilighte, leaving INFO_AY passes through INFO_DISK and
    // INFO_TWILIGHTE to INFO_VIA in one press.
    if (p == INFO_VIA2 && m->type != MACH_TELESTRAT) p = INFO_AY;
    if (p == INFO_DISK && m->drive_type == DRV_NONE) p = INFO_TWILIGHTE;
    if (p == INFO_TWILIGHTE && !m->twilighte_enabled) p = INFO_VIA;
}

int key_down(HostSession* s, const SDL_Keysym& ks)
{
    Machine* m = s->machine;
    MonitorState* ms = machine_monitor(m);
    MonitorScreen& sc = s->mon;
    const SDL_Keycode key = ks.sym;
    // Shift counts when either the tracked key state or the event's modifier says so.
    const int shift = sc.shift_held || (ks.mod & KMOD_SHIFT) != 0;
    if (is_shift(key)) {
        sc.shift_held = 1;
        return 0;
    }
    int quit = 0;
    if (key == SDLK_F10 && !shift) {
        // The copy must precede the step, or before and after would be equal and nothing would be
        // highlighted.
        save_before(s);
        emu_step(m);
    } else if (key == SDLK_F11 || key == SDLK_F10) {
        step_over(s);
    } else if (key == SDLK_F12) {
        // Moves past the instruction by its length without executing it, so registers and memory
        // keep their values.
        const uint8_t op = mon_read(m, m->cpu.next_pc);
        m->cpu.next_pc = static_cast<uint16_t>(m->cpu.next_pc + mon_mode_length(mon_opcode_mode(op)));
    } else if (ms->lower_panel == 0) {
        quit = cmdline_key(s, key, shift);
    } else if (ms->lower_panel == 2) {
        memwatch_key(s, key, shift);
    } else {
        // The remaining lower panel takes no keys, so nothing changed and no redraw is asked for.
        return 0;
    }
    s->redraw_pending = 1;
    return quit;
}

// These keys act on release, so holding one down does not repeat it. On the press they reach the
// panel handlers, which ignore them.
void key_up(HostSession* s, SDL_Keycode key)
{
    Machine* m = s->machine;
    MonitorState* ms = machine_monitor(m);
    switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: s->mon.shift_held = 0; return;
    case SDLK_F1:
        s->statusbar_dirty = 1;
        // Taken before the state changes, so the panels can compare against the machine as it was
        // when the menu opened.
        save_before(s);
        ula_mark_all_dirty(m);
        set_run_state(s, RUN_MENU);
        break;
    case SDLK_F2: leave_monitor(s); break;
    case SDLK_F3: ms->lower_panel = (ms->lower_panel + 1) % 3; break;
    case SDLK_F4: next_info_panel(s); break;
    case SDLK_F9: m->cpu.cycle_count = 0; break;
    default: return;
    }
    s->redraw_pending = 1;
}

// A command run for a click, shown on the console as if typed.
int command_echo(HostSession* s, const char* line)
{
    // Runs the command directly, so a click adds nothing to the typed history and does not depend
    // on assembler mode.
    MonitorState* ms = machine_monitor(s->machine);
    mon_printf(ms, "]%s", line);
    const int quit = mon_command(ms, s->machine, line, &s->redraw_pending);
    if (ms->leave_requested) leave_monitor(s);
    return quit;
}

void flip_flag(HostSession* s, int col)
{
    Cpu6502& c = s->machine->cpu;
    uint8_t* flags[] = {&c.flag_n, &c.flag_v, nullptr, &c.flag_b, &c.flag_d, &c.flag_i, &c.flag_z, &c.flag_c};
    // Flags occupy columns 20 to 27 in the order of the table: column 21 is flag_v, while column
    // 22 has no flag and is ignored.
    const int i = col - 20;
    if (i < 0 || i >= 8 || !flags[i]) return;
    // Must come before the flip, so that the copy holds the old flag value.
    mon_take_before_copy(machine_monitor(s->machine), s->machine, 0);
    *flags[i] = !*flags[i];
    s->redraw_pending = 1;
}

int mouse_down(HostSession* s, const SDL_MouseButtonEvent& b)
{
    Machine* m = s->machine;
    MonitorScreen& sc = s->mon;
    int px = 0, py = 0;
    if (!event_to_plane(s, b.windowID, b.x, b.y, &px, &py)) return 0;
    const int col = (px - CPU_PANEL_X) / CELL_W, row = (py - CPU_PANEL_Y) / CELL_H;
    // The left and top edges are tested in pixels because integer division rounds toward zero: a
    // point just outside would otherwise count as column or row 0.
    if (px < CPU_PANEL_X || py < CPU_PANEL_Y || col >= CPU_PANEL_COLS || row >= CPU_PANEL_ROWS) return 0;
    const unsigned t = now_ms(m);
    // Both clicks must hit the same cell less than 1000 ms apart. Any other click becomes the
    // first of a new pair.
    const bool twice = sc.click_armed && sc.click_col == col && sc.click_row == row && t - sc.click_ms < DOUBLE_CLICK_MS;
    if (!twice) {
        sc.click_armed = 1;
        sc.click_col = col;
        sc.click_row = row;
        sc.click_ms = t;
        return 0;
    }
    // Disarmed so that a third quick click starts a new pair and does not toggle again.
    sc.click_armed = 0;
    if (row == FLAGS_ROW) {
        flip_flag(s, col);
        return 0;
    }
    if (row < LISTING_FIRST_ROW || row >= LISTING_FIRST_ROW + CPU_PANEL_LINES) return 0;
    // Ten listing rows start at row 7, so row 9 reads cpu_panel_addrs[2].
    const uint16_t addr = sc.cpu_panel_addrs[row - LISTING_FIRST_ROW];
    char cmd[32];
    std::snprintf(cmd, sizeof cmd, "bs $%04x", addr);
    // An address already in a breakpoint slot turns the command into "bc" with the slot number.
    // For $0501 held in slot 3 the command is "bc 3", otherwise "bs $0501".
    for (int i = 0; i < CPU_BREAKPOINTS; ++i)
        if (m->cpu.bp_addr[i] == addr) {
            std::snprintf(cmd, sizeof cmd, "bc %d", i);
            break;
        }
    s->redraw_pending = 1;
    return command_echo(s, cmd);
}

} // namespace

char key_to_char(SDL_Keycode key, int shift)
{
    if (key < 32 || key > 126) return 0;
    const char c = static_cast<char>(key);
    if (!shift) return c;
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    // The two strings pair up by position and must keep equal lengths: '2' is at index 7, where
    // SHIFTED has '@'. A character not listed, such as the space, comes back unchanged.
    constexpr const char* PLAIN = "',-./0123456789;=[\\]`";
    constexpr const char* SHIFTED = "\"<_>?)!@#$%^&*(:+{|}~";
    const char* at = std::strchr(PLAIN, c);
    return at ? SHIFTED[at - PLAIN] : c;
}

void monitor_screen_init(HostSession* s)
{
    s->gui.monitor_refresh = monitor_panels_refresh;
    // The panel refresh is set even without a machine, but the hooks live in the machine's monitor
    // state and need one.
    if (!s->machine) return;
    MonitorState* ms = machine_monitor(s->machine);
    ms->before_copy = copy_hook;
    ms->before_invalidate = invalidate_hook;
    ms->host_context = s;
}

void mon_save_state(HostSession* s)
{
    Machine* m = s->machine;
    MonitorCopy& b = s->mon.before;
    if (b.mem.size() != 0x10000) b.mem.assign(0x10000, 0);
    if (m->mem) {
        for (uint32_t a = 0; a < 0x10000; ++a)
            if (!mon_shows_rom(m, static_cast<uint16_t>(a))) b.mem[a] = mon_read(m, static_cast<uint16_t>(a));
    }
    b.cpu = m->cpu;
    b.raster_line = m->ula.raster_line;
    b.frame_count = m->ula.frame_count;
    device_sync<DEV_VIA>(m);
    device_sync<DEV_VIA2>(m);
    b.ay = m->ay;
    b.via = m->via;
    b.via2 = m->via2;
    b.mem_valid = b.cpu_valid = b.ay_valid = b.via_valid = b.via2_valid = 1;
}

void monitor_reset_command_line(HostSession* s)
{
    MonitorScreen& sc = s->mon;
    if (s->machine) mon_printf(machine_monitor(s->machine), "%s", "");
    set_line(sc, "");
    // The next Up then starts again from the newest entry.
    sc.history_pos = -1;
}

int monitor_enter_command(HostSession* s, const std::string& line)
{
    Machine* m = s->machine;
    MonitorState* ms = machine_monitor(m);
    MonitorScreen& sc = s->mon;
    int quit = 0;
    // The mode is tested before the line runs, since the line itself may change it and the echo
    // must match the prompt it was typed at. Assembler lines do not enter the history.
    if (ms->asm_mode) {
        quit = assembler_enter(s, line);
    } else {
        // An empty line is left out of the history but is still echoed and passed on.
        if (!line.empty()) history_add(sc, line);
        sc.history_pos = -1;
        mon_printf(ms, "]%s", line.c_str());
        quit = mon_enter_line(ms, m, line.c_str(), &s->redraw_pending);
    }
    s->redraw_pending = 1;
    // Leaving is skipped when the program is about to end anyway.
    if (!quit && ms->leave_requested) leave_monitor(s);
    return quit;
}

int monitor_screen_poll(HostSession* s)
{
    Machine* m = s->machine;
    const int r = monitor_script_run(&s->mon.script, m, stdout);
    // An idle script asks for no redraw, so polling costs nothing on the screen.
    if (r == SCRIPT_IDLE) return 0;
    s->redraw_pending = 1;
    if (r == SCRIPT_QUIT) return 1;
    if (r == SCRIPT_LEFT) leave_monitor(s);
    return 0;
}

int monitor_event(HostSession* s, const SDL_Event* ev)
{
    switch (ev->type) {
    case SDL_KEYDOWN: return key_down(s, ev->key.keysym);
    // A key release cannot end the program; only a key press or a click passes on a quit request.
    case SDL_KEYUP: key_up(s, ev->key.keysym.sym); return 0;
    case SDL_MOUSEBUTTONDOWN: return mouse_down(s, ev->button);
    default: return 0;
    }
}
