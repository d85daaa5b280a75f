// Keyboard matrix, host keys, user mappings and the typed-text queue with its ROM trap.
#include "input/keyboard.h"

#include <cstring>
#include "core/machine.h"
#include "replay/replay.h"

namespace {

// The ROM's key-read routine: LDA $02DF / BPL out / PHP / AND #$7F / PHA / LDA #0 / STA $02DF /
// PLA / PLP / out: RTS. With a key it returns the key in A with N set and Z clear (the flags of
// the LDA of a byte with bit 7 set) and $02DF cleared.
constexpr uint16_t ORIC1_KEY_ENTRY = 0xE905, ORIC1_KEY_EXIT = 0xE915;
constexpr uint16_t ATMOS_KEY_ENTRY = 0xEB78, ATMOS_KEY_EXIT = 0xEB88;
constexpr uint16_t KEY_LATCH = 0x02DF;
// Telemon's XRDW0 (BRK $0C), in bank 7, which Hyper-BASIC and Telemon's own line input call to
// wait for a key from channel 0: it loops on XRD0 until a character comes and leaves by
// SEC / RTS at $C81A with the character in A (N and Z from its LDA). The keyboard buffer is
// filled under interrupt, so no latch is cleared.
constexpr uint16_t TELE_KEY_ENTRY = 0xC806, TELE_KEY_EXIT = 0xC81A;
constexpr int TELE_KEY_BANK = 7;

constexpr SDL_Keycode HOST_LESS = 0x3C;         // "<" on the host is the Oric backslash key

const SDL_Keycode* active_layout(const Keyboard& k) {
    int l = (k.kbd_layout >= 0 && k.kbd_layout < KBD_LAYOUT_COUNT) ? k.kbd_layout : KBD_QWERTY;
    return LAYOUT_TABLE[l];
}

void status(Machine* m, const char* text) {
    if (m->kbd.show_status) m->kbd.show_status(m, text);
}

} // namespace

void kbd_init(Machine* m) {
    Keyboard& k = m->kbd;
    void (*sense)(Machine*) = k.sense_changed;
    void (*stat)(Machine*, const char*) = k.show_status;
    void (*notice)(Machine*, const char*) = k.show_notice;
    std::memset(&k, 0, sizeof k);
    k.sense_changed = sense;
    k.show_status = stat;
    k.show_notice = notice;
    k.pravdiskautoboot = 1;
    k.map_pending_key = -1;
    k.pressed_key = -1;
}

namespace {

constexpr int MODIFIER_COLUMN = 4;     // Shift, Ctrl, Funct: the ROM reads them as modifiers
constexpr uint8_t POS_LSHIFT = 4 * 8 + 4, POS_LCTRL = 2 * 8 + 4;
constexpr uint16_t SYSTEM_ROM_START = 0xC000;

bool is_modifier(int pos) { return (pos & 7) == MODIFIER_COLUMN; }
uint8_t bit_of(int pos) { return uint8_t(1u << (pos & 7)); }
bool matrix_down(const Keyboard& k, int pos) { return (k.key_matrix[pos >> 3] & bit_of(pos)) != 0; }

// A key outside the modifier column is down and not yet seen (or still holding).
bool press_unsettled(const Keyboard& k) {
    if (k.keys_unsettled == 0) return false;
    for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++)
        if (k.key_phase[pos] != KEY_SETTLED && !is_modifier(pos) && matrix_down(k, pos)) return true;
    return false;
}

// Some key outside the modifier column, up or down, is not yet seen.
bool key_unsettled(const Keyboard& k) {
    if (k.keys_unsettled == 0) return false;
    for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++)
        if (k.key_phase[pos] != KEY_SETTLED && !is_modifier(pos)) return true;
    return false;
}

void settle(Keyboard& k, int pos) {
    if (k.key_phase[pos] == KEY_SETTLED) return;
    k.key_phase[pos] = KEY_SETTLED;
    k.keys_unsettled--;
}

// Keys seen long enough ago, and keys that passes over the keyboard went by without reading,
// are settled.
void settle_due(Keyboard& k, uint32_t line) {
    if (k.keys_unsettled == 0) return;
    for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++) {
        const uint8_t phase = k.key_phase[pos];
        if (phase == KEY_SEEN && line - k.key_since[pos] >= KBD_SCAN_HOLD_LINES) settle(k, pos);
        else if (phase == KEY_UNSEEN && k.pass_count - k.key_since[pos] >= KBD_UNSEEN_PASSES) settle(k, pos);
    }
}

// The event goes into the matrix.
void apply(Machine* m, const KeyEvent& e) {
    Keyboard& k = m->kbd;
    const int row = e.pos >> 3;
    if (e.down) k.key_matrix[row] |= bit_of(e.pos);
    else k.key_matrix[row] &= uint8_t(~bit_of(e.pos));
    if (k.key_phase[e.pos] == KEY_SETTLED) k.keys_unsettled++;
    k.key_phase[e.pos] = KEY_UNSEEN;
    k.key_since[e.pos] = k.pass_count;
    if (row == (k.kbd_row & 7) && k.sense_changed) k.sense_changed(m);
}

// The head event may go in now (`between_passes`: no pass over the keyboard is under way).
bool may_apply(const Keyboard& k, const KeyEvent& e, bool between_passes) {
    if (k.key_phase[e.pos] != KEY_SETTLED) return false;            // its last event is not seen yet
    if (e.down && !between_passes) return false;
    if ((e.down || is_modifier(e.pos)) && press_unsettled(k)) return false;
    if (e.typed && e.down && key_unsettled(k)) return false;        // a typed key after a gap
    return true;
}

KeyEvent& queued(Keyboard& k, int i) { return k.key_events[(k.key_event_head + i) % KBD_EVENT_QUEUE]; }

// Events go in from the head while they may. Behind a waiting one, the release of a key outside
// the modifier column whose press has been seen goes in at once: it changes nothing of what the
// ROM takes, and a press that waits may wait for it (the ROM takes no key while the one it took
// last is held).
void apply_ready(Machine* m, bool between_passes) {
    Keyboard& k = m->kbd;
    while (k.key_event_count > 0) {
        const KeyEvent e = k.key_events[k.key_event_head];
        if (!may_apply(k, e, between_passes)) break;
        k.key_event_head = (k.key_event_head + 1) % KBD_EVENT_QUEUE;
        k.key_event_count--;
        apply(m, e);
    }
    for (int i = 1; i < k.key_event_count; i++) {
        const KeyEvent e = queued(k, i);
        if (e.down || is_modifier(e.pos) || k.key_phase[e.pos] != KEY_SETTLED) continue;
        bool first_of_its_key = true;
        for (int j = 0; j < i && first_of_its_key; j++) first_of_its_key = queued(k, j).pos != e.pos;
        if (!first_of_its_key) continue;
        for (int j = i; j + 1 < k.key_event_count; j++) queued(k, j) = queued(k, j + 1);
        k.key_event_count--;
        i--;
        apply(m, e);
    }
}

// Every waiting event goes in at once and counts as seen (the machine has not read the keyboard
// for a queue's worth of key events).
void flush_events(Machine* m) {
    Keyboard& k = m->kbd;
    while (k.key_event_count > 0) {
        const KeyEvent e = k.key_events[k.key_event_head];
        k.key_event_head = (k.key_event_head + 1) % KBD_EVENT_QUEUE;
        k.key_event_count--;
        apply(m, e);
    }
    for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++) settle(k, pos);
}

bool key_queued(const Keyboard& k, int pos) {
    for (int i = 0; i < k.key_event_count; i++)
        if (k.key_events[(k.key_event_head + i) % KBD_EVENT_QUEUE].pos == pos) return true;
    return false;
}

// An event joins the queue when it changes the state the queue leads to (a key that is down in
// the matrix with nothing waiting, whatever put it there, is let go by a release).
void push_event(Machine* m, int pos, int down, int typed) {
    Keyboard& k = m->kbd;
    const int row = pos >> 3;
    const bool is_down = (k.key_logical[row] & bit_of(pos)) != 0;
    if (is_down == (down != 0) && (down || !matrix_down(k, pos) || key_queued(k, pos))) return;
    if (k.key_event_count >= KBD_EVENT_QUEUE) flush_events(m);
    if (down) k.key_logical[row] |= bit_of(pos);
    else k.key_logical[row] &= uint8_t(~bit_of(pos));
    k.key_events[(k.key_event_head + k.key_event_count) % KBD_EVENT_QUEUE] =
        KeyEvent{uint8_t(pos), uint8_t(down ? 1 : 0), uint8_t(typed ? 1 : 0)};
    k.key_event_count++;
}

// Between two reads of the sense line: no pass is under way when none has come yet or the
// latest lies a gap back.
bool between_passes_at(const Keyboard& k, uint32_t line) {
    return !k.reads_seen || line - k.last_read_line >= KBD_PASS_GAP_LINES;
}

// The Oric's key legends by matrix position (row * 8 + column), unshifted and shifted, as its
// ROMs decode them: letters are given as capitals (the ROM's CAPS mode, on at start, types them
// without Shift); 0 = no character. 8-11 are the arrows, 13 RETURN, 27 ESC, 127 DEL.
constexpr uint8_t LEGEND[2][KBD_MATRIX_KEYS] = {
    {'7', 'N', '5', 'V', 0, '1', 'X', '3',      'J', 'T', 'R', 'F', 0, 27, 'Q', 'D',
     'M', '6', 'B', '4', 0, 'Z', '2', 'C',      'K', '9', ';', '-', 0, 0, '\\', '\'',
     ' ', ',', '.', 11, 0, 8, 10, 9,            'U', 'I', 'O', 'P', 0, 127, ']', '[',
     'Y', 'H', 'G', 'E', 0, 'A', 'S', 'W',      '8', 'L', '0', '/', 0, 13, 0, '='},
    {'&', 0, '%', 0, 0, '!', 0, '#',            0, 0, 0, 0, 0, 0, 0, 0,
     0, '^', 0, '$', 0, 0, '@', 0,              0, '(', ':', '_', 0, 0, '|', '"',
     0, '<', '>', 0, 0, 0, 0, 0,                0, 0, 0, 0, 0, 0, '}', '{',
     0, 0, 0, 0, 0, 0, 0, 0,                    '*', 0, ')', '?', 0, 0, 0, '+'},
};

struct TypedKey { int pos; int mod; };   // mod: the modifier's position, or -1

// The keys that type a character: its legend, with Shift for a shifted one, or Ctrl and a
// letter for a control code; pos -1 when no key types it.
TypedKey key_for(uint8_t c) {
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    for (int shifted = 0; shifted < 2; shifted++)
        for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++)
            if (LEGEND[shifted][pos] == c) return TypedKey{pos, shifted ? POS_LSHIFT : -1};
    if (c >= 1 && c <= 26) {
        const TypedKey letter = key_for(uint8_t(c - 1 + 'A'));
        return TypedKey{letter.pos, POS_LCTRL};
    }
    return TypedKey{-1, -1};
}

// The ROM's key latch holds a key that no one has read yet (machines whose ROM has one).
bool latch_full(const Machine* m) {
    if (m->type == MACH_TELESTRAT || kbd_key_read_entry(m->type) < 0) return false;
    return m->mem && m->mem_size > KEY_LATCH && (m->mem[KEY_LATCH] & 0x80) != 0;
}

uint8_t next_queued(Keyboard& k) {
    const uint8_t c = k.key_queue[k.key_queue_pos++];
    if (k.key_queue_pos >= k.key_queue_len) k.key_queue_pos = k.key_queue_len = 0;
    return c;
}

bool typed_event_waiting(const Keyboard& k) {
    for (int i = 0; i < k.key_event_count; i++)
        if (k.key_events[(k.key_event_head + i) % KBD_EVENT_QUEUE].typed) return true;
    return false;
}

// At a read of the keyboard: the typed character on the matrix is over once its keys are in and
// seen up; then, when the read is the program's own (not the system ROM's scan) and the ROM's
// key routine has not been called for a while, the next character goes on.
void type_on_matrix(Machine* m, uint32_t line) {
    Keyboard& k = m->kbd;
    if (k.typed_in_matrix) {
        if (typed_event_waiting(k) || k.key_phase[k.typed_key] != KEY_SETTLED) return;
        if (k.typed_mod >= 0 && k.key_phase[k.typed_mod] != KEY_SETTLED) return;
        k.typed_in_matrix = 0;
    }
    if (!key_queue_pending(k) || k.key_event_count > 0) return;
    if (m->rom_active && m->cpu.pc >= SYSTEM_ROM_START) return;
    if (line - k.routine_line < KBD_ROUTINE_IDLE_LINES) return;
    const TypedKey t = key_for(next_queued(k));
    if (t.pos < 0) return;
    k.typed_key = t.pos;
    k.typed_mod = t.mod;
    k.typed_in_matrix = 1;
    if (t.mod >= 0) push_event(m, t.mod, 1, 1);
    push_event(m, t.pos, 1, 1);
    push_event(m, t.pos, 0, 1);
    if (t.mod >= 0) push_event(m, t.mod, 0, 1);
}

} // namespace

uint32_t kbd_line_clock(const Machine* m) {
    return m->ula.frame_count * static_cast<uint32_t>(m->ula.frame_lines) + static_cast<uint32_t>(m->ula.raster_line);
}

int kbd_set_key(Machine* m, SDL_Keycode code, int down) {
    if (code == 0) return 0;
    const SDL_Keycode* table = active_layout(m->kbd);
    for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++) {
        if (table[pos] != code) continue;
        // A replay plays the recorded keys, not the host's.
        if (replay_blocks_host(m)) return 1;
        kbd_matrix_event(m, pos, down);
        const uint8_t ev[2] = {uint8_t(pos), uint8_t(down ? 1 : 0)};
        replay_note(m, EV_KEY, ev, sizeof ev);
        return 1;
    }
    return 0;
}

void kbd_matrix_event(Machine* m, int pos, int down) {
    Keyboard& k = m->kbd;
    push_event(m, pos & 63, down, 0);
    const uint32_t line = kbd_line_clock(m);
    settle_due(k, line);
    apply_ready(m, between_passes_at(k, line));
}

void kbd_host_key(Machine* m, SDL_Keycode code, int down) {
    const Keyboard& k = m->kbd;
    if (code == HOST_LESS) {
        code = SDLK_BACKSLASH;
    } else {
        bool mapped = false;
        for (int i = 0; i < k.user_map_count; i++) {
            if (k.user_map_host[i] == code) { code = k.user_map_oric[i]; mapped = true; break; }
        }
        if (!mapped && code == SDLK_DELETE) code = SDLK_BACKSPACE;
    }
    if (code != 0) kbd_set_key(m, code, down);
}

void kbd_matrix_clear(Keyboard& k) {
    std::memset(k.key_matrix, 0, sizeof k.key_matrix);
    std::memset(k.key_logical, 0, sizeof k.key_logical);
    std::memset(k.key_phase, 0, sizeof k.key_phase);
    std::memset(k.key_since, 0, sizeof k.key_since);
    k.key_event_head = 0;
    k.key_event_count = 0;
    k.keys_unsettled = 0;
    k.reads_seen = 0;
    k.typed_in_matrix = 0;
}

void kbd_events_drop(Keyboard& k) {
    std::memcpy(k.key_logical, k.key_matrix, sizeof k.key_logical);
    std::memset(k.key_phase, 0, sizeof k.key_phase);
    k.key_event_head = 0;
    k.key_event_count = 0;
    k.keys_unsettled = 0;
    k.typed_in_matrix = 0;
}

void kbd_release_all(Machine* m) {
    if (replay_blocks_host(m)) return;
    replay_note(m, EV_KEYS_UP);
    Keyboard& k = m->kbd;
    kbd_matrix_clear(k);
    k.pressed_key = -1;
    k.pressed_code = 0;
    std::memset(k.mod_temp, 0, sizeof k.mod_temp);
    std::memset(k.mod_sticky, 0, sizeof k.mod_sticky);
    if (k.sense_changed) k.sense_changed(m);
}

void kbd_sense_read(Machine* m, uint8_t columns, int sensing, uint32_t line_clock) {
    Keyboard& k = m->kbd;
    const bool new_pass = between_passes_at(k, line_clock) || line_clock - k.pass_start_line >= KBD_PASS_MAX_LINES;
    if (new_pass) {
        k.pass_count++;
        k.pass_start_line = line_clock;
    }
    k.last_read_line = line_clock;
    k.reads_seen = 1;
    if (key_queue_pending(k) || k.typed_in_matrix) type_on_matrix(m, line_clock);
    if (!kbd_events_pending(k)) return;
    settle_due(k, line_clock);
    apply_ready(m, new_pass);
    if (!sensing || k.keys_unsettled == 0) return;
    const int row = k.kbd_row & 7;
    const uint8_t selected = uint8_t(~columns);
    for (int col = 0; col < 8; col++) {
        const int pos = row * 8 + col;
        if ((selected >> col) & 1 && k.key_phase[pos] == KEY_UNSEEN) {
            k.key_phase[pos] = KEY_SEEN;
            k.key_since[pos] = line_clock;
        }
    }
}

int kbd_sense_bit(const Keyboard& k, uint8_t columns) {
    uint8_t down = k.key_matrix[k.kbd_row & 7] & uint8_t(~columns);
    return down ? 0x08 : 0;
}

void kbd_reset_mapping(Machine* m) { m->kbd.user_map_count = 0; }

int kbd_add_mapping(Machine* m, SDL_Keycode host, SDL_Keycode oric) {
    Keyboard& k = m->kbd;
    for (int i = 0; i < k.user_map_count; i++) {
        if (k.user_map_host[i] == host) { k.user_map_oric[i] = oric; return 1; }
    }
    if (k.user_map_count >= KBD_MAX_USER_MAPS) return 0;
    k.user_map_host[k.user_map_count] = host;
    k.user_map_oric[k.user_map_count] = oric;
    k.user_map_count++;
    return 1;
}

int key_queue_append(Machine* m, const char* text) {
    if (replay_blocks_host(m)) return 1;
    Keyboard& k = m->kbd;
    // The ROM's routine has a while to ask for the text before it is typed on the matrix.
    if (!key_queue_pending(k)) k.routine_line = kbd_line_clock(m);
    size_t n = std::strlen(text);
    size_t waiting = size_t(k.key_queue_len - k.key_queue_pos);
    if (n > size_t(KBD_QUEUE_SIZE) - waiting) {
        status(m, "Too much text to type");
        return 0;
    }
    if (k.key_queue_pos > 0) {          // move what still waits to the front
        std::memmove(k.key_queue, k.key_queue + k.key_queue_pos, waiting);
        k.key_queue_pos = 0;
        k.key_queue_len = int(waiting);
    }
    for (size_t i = 0; i < n; i++) {
        uint8_t c = uint8_t(text[i]);
        k.key_queue[k.key_queue_len++] = c == '\n' ? '\r' : c;
    }
    replay_note(m, EV_TEXT, reinterpret_cast<const uint8_t*>(text), n);
    return 1;
}

void key_queue_call800(Machine* m) {
    if (m->kbd.pravdiskautoboot) key_queue_append(m, "CALL800\r");
}

int kbd_key_read_entry(MachineType type) {
    switch (type) {
    case MACH_ORIC1: case MACH_ORIC1_16K: return ORIC1_KEY_ENTRY;
    case MACH_ATMOS: case MACH_PRAVETZ: return ATMOS_KEY_ENTRY;
    case MACH_TELESTRAT: return TELE_KEY_ENTRY;
    default: return -1;
    }
}

int kbd_key_read_exit(MachineType type) {
    switch (type) {
    case MACH_ORIC1: case MACH_ORIC1_16K: return ORIC1_KEY_EXIT;
    case MACH_ATMOS: case MACH_PRAVETZ: return ATMOS_KEY_EXIT;
    case MACH_TELESTRAT: return TELE_KEY_EXIT;
    default: return -1;
    }
}

int kbd_queue_trap(Machine* m) {
    Keyboard& k = m->kbd;
    if (!key_queue_pending(k)) return 0;
    Cpu6502& cpu = m->cpu;
    int entry = kbd_key_read_entry(m->type);
    if (entry < 0 || cpu.next_pc != entry || !m->rom_active) return 0;
    // Every Telestrat ROM bank sets rom_active: the routine is there only while Telemon's is mapped.
    const bool tele = m->type == MACH_TELESTRAT;
    if (tele && (m->tele_bank & 7) != TELE_KEY_BANK) return 0;
    // The routine is being called: typed text goes to it rather than to the matrix.
    k.routine_line = kbd_line_clock(m);
    if (cpu.irq_lines != 0 || cpu.pending_int != 0) return 0;
    // A character on its way through the matrix, or a key the ROM has latched, comes first.
    if (k.typed_in_matrix || latch_full(m)) return 0;

    uint8_t c = next_queued(k);

    // What the routine returns for a key: A = key, N = 1, Z = 0, the latch cleared.
    cpu.a = uint8_t(c & 0x7F);
    cpu.flag_n = tele ? 0 : 1;
    cpu.flag_z = tele ? cpu.a == 0 : 0;
    if (!tele && cpu.write) cpu.write(&cpu, KEY_LATCH, 0);
    uint16_t exit = uint16_t(kbd_key_read_exit(m->type));
    cpu.pc = exit;
    cpu.next_pc = exit;
    if (cpu.read) cpu.opcode = cpu.read(&cpu, exit);
    return 1;
}
