// Keyboard matrix, host keys, user mappings and the typed-text queue with its ROM trap.
#include "input/keyboard.h"

#include <cstring>
#include "core/machine.h"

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

int kbd_set_key(Machine* m, SDL_Keycode code, int down) {
    if (code == 0) return 0;
    const SDL_Keycode* table = active_layout(m->kbd);
    for (int pos = 0; pos < KBD_MATRIX_KEYS; pos++) {
        if (table[pos] != code) continue;
        int row = pos >> 3;
        uint8_t bit = uint8_t(1u << (pos & 7));
        Keyboard& k = m->kbd;
        if (down) {
            k.key_matrix[row] |= bit;
            k.key_unscanned[row] |= bit;
            k.key_release_due[row] &= uint8_t(~bit);
        } else if ((k.key_unscanned[row] | k.key_holding[row]) & bit) {
            k.key_release_due[row] |= bit;
            k.releases_due = 1;
            return 1;
        } else {
            k.key_matrix[row] &= uint8_t(~bit);
        }
        if (row == (m->kbd.kbd_row & 7) && m->kbd.sense_changed) m->kbd.sense_changed(m);
        return 1;
    }
    return 0;
}

void kbd_host_key(Machine* m, SDL_Keycode code, int down) {
    const Keyboard& k = m->kbd;
    if (code == HOST_LESS) {
        code = SDLK_BACKSLASH;
    } else {
        for (int i = 0; i < k.user_map_count; i++) {
            if (k.user_map_host[i] == code) { code = k.user_map_oric[i]; break; }
        }
    }
    if (code != 0) kbd_set_key(m, code, down);
}

void kbd_matrix_clear(Keyboard& k) {
    std::memset(k.key_matrix, 0, sizeof k.key_matrix);
    std::memset(k.key_unscanned, 0, sizeof k.key_unscanned);
    std::memset(k.key_release_due, 0, sizeof k.key_release_due);
    std::memset(k.key_holding, 0, sizeof k.key_holding);
    k.releases_due = 0;
}

void kbd_release_all(Machine* m) {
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
    const int row = k.kbd_row & 7;
    if (k.releases_due && line_clock - k.last_scan_line >= KBD_SCAN_HOLD_LINES) {
        bool changed = false;
        k.releases_due = 0;
        for (int r = 0; r < 8; r++) {
            k.key_holding[r] = 0;
            const uint8_t up = k.key_release_due[r] & uint8_t(~k.key_unscanned[r]);
            if (up) {
                k.key_matrix[r] &= uint8_t(~up);
                k.key_release_due[r] &= uint8_t(~up);
                changed |= r == row;
            }
            if (k.key_release_due[r]) k.releases_due = 1;
        }
        if (changed && k.sense_changed) k.sense_changed(m);
    }
    if (!sensing) return;
    const uint8_t scanned = k.key_unscanned[row] & uint8_t(~columns);
    if (!scanned) return;
    k.key_unscanned[row] &= uint8_t(~scanned);
    k.key_holding[row] |= scanned;
    k.releases_due = 1;
    k.last_scan_line = line_clock;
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
    Keyboard& k = m->kbd;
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
    if (cpu.irq_lines != 0 || !m->rom_active || cpu.pending_int != 0) return 0;
    int entry = kbd_key_read_entry(m->type);
    if (entry < 0 || cpu.next_pc != entry) return 0;
    // Every Telestrat ROM bank sets rom_active: the routine is there only while Telemon's is mapped.
    const bool tele = m->type == MACH_TELESTRAT;
    if (tele && (m->tele_bank & 7) != TELE_KEY_BANK) return 0;

    uint8_t c = k.key_queue[k.key_queue_pos++];
    if (k.key_queue_pos >= k.key_queue_len) k.key_queue_pos = k.key_queue_len = 0;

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
