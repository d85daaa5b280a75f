// The cassette deck: transport, ROM traps, turbo load and turbo save.
#include "tape/tape_transport.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/host_files.h"
#include "core/machine.h"
#include "core/rom_patches.h"
#include "replay/replay.h"
#include "tape/tape_output.h"

namespace {

constexpr uint8_t SYNC_BYTE = 0x16;
constexpr int NAME_BYTES = 16;          // file names the ROM passes: at most 16 characters
constexpr int VSYNC_LOW_FROM = 1;       // CB1 is low while 1 <= vsync_count <= 260
constexpr int VSYNC_LOW_TO = 260;
constexpr size_t SAVED_NAME_SHOWN = 20;
constexpr int GENERATED_NAMES = 9999;   // save01.tap .. save9999.tap

int tape_loaded(const Machine* m) { return m->tape.tape_len > 0 && !m->tape.tape_buf.empty(); }

void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

bool ends_with_nocase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string join_dir(const char* dir, const std::string& name)
{
    std::string p = dir ? dir : "";
    if (!p.empty() && p.back() != '/') p += '/';
    return p + name;
}

// Names come from emulated memory: they never reach outside the tapes directory.
std::string safe_file_name(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        out += (ch == '/' || ch == '\\' || ch < 0x20 || ch >= 0x7F) ? '_' : static_cast<char>(ch);
    }
    if (out == "." || out == "..") out = "_";
    return out;
}

// The zero-terminated name the ROM holds at its file-name address.
void read_rom_name(Machine* m, char out[NAME_BYTES + 1])
{
    const int base = m->patches.fd_getname_addr;
    int n = 0;
    if (base >= 0) {
        for (; n < NAME_BYTES; ++n) {
            const uint8_t c = cpu_read(&m->cpu, static_cast<uint16_t>(base + n));
            if (!c) break;
            out[n] = static_cast<char>(c);
        }
    }
    out[n] = 0;
}

void clear_rom_name(Machine* m)
{
    if (m->patches.fd_getname_addr >= 0) cpu_write(&m->cpu, static_cast<uint16_t>(m->patches.fd_getname_addr), 0);
}

// Continues at `addr` instead of the instruction prepared at the trap's address.
void jump(Machine* m, int addr)
{
    Cpu6502* cpu = &m->cpu;
    cpu->next_pc = static_cast<uint16_t>(addr);
    cpu_prestep(cpu, 0, nullptr);
}

void redraw(Machine* m) { machine_status_changed(m); }

void retime(Machine* m)
{
    if (m->tape_deck.on_timing_change) m->tape_deck.on_timing_change(m);
}

int vsync_level(int count) { return (count >= VSYNC_LOW_FROM && count <= VSYNC_LOW_TO) ? 0 : 1; }

// Turbo loading answers the ROM instead of the bit stream.
bool turbo_in_charge(const Machine* m)
{
    return m->patches.read_traps_valid && m->opt.turbotape && !m->tape_deck.turbo_suspended && m->rom_active &&
           tape_stream_in_tap(&m->tape, &m->tape_stream);
}

// --- Turbo load -------------------------------------------------------------------------------

void trap_getsync(Machine* m)
{
    const RomPatches& p = m->patches;
    if (tape_turbo_getsync(&m->tape, &m->tape_stream)) {
        m->tape_deck.saved_sp = -1;   // the search is over
        jump(m, p.tt_getsync_end_pc);
    } else {
        redraw(m);
    }
    retime(m);
}

void trap_readbyte(Machine* m)
{
    const RomPatches& p = m->patches;
    Cpu6502* cpu = &m->cpu;
    uint8_t value = 0;
    if (!tape_turbo_readbyte(&m->tape, &m->tape_stream, &value)) return;
    cpu->a = value;
    cpu->flag_z = value == 0;
    cpu->flag_c = p.tt_readbyte_setcarry ? 1 : 0;
    if (p.tt_readbyte_storebyte_addr >= 0) cpu_write(cpu, static_cast<uint16_t>(p.tt_readbyte_storebyte_addr), value);
    if (p.tt_readbyte_storezero_addr >= 0) cpu_write(cpu, static_cast<uint16_t>(p.tt_readbyte_storezero_addr), 0);
    jump(m, p.tt_readbyte_end_pc);
    retime(m);   // the end of an embedded block hands back to the pulses
}

// The stack pointer at the entry of the synchronisation search is kept until the search
// ends, so that a search left waiting for edges (no tape, the motor off, no sync bytes left)
// can be answered once a tape is there.
void turbo_load_traps(Machine* m, int pc)
{
    const RomPatches& p = m->patches;
    TapeDeck& d = m->tape_deck;
    if (pc == p.tt_getsync_end_pc) {
        d.saved_sp = -1;
        d.turbo_suspended = 0;
        return;
    }
    if (pc == p.tt_getsync_pc) d.saved_sp = m->cpu.sp;
    if (!tape_loaded(m) || !m->tape_motor || d.turbo_suspended) return;
    if (!tape_stream_in_tap(&m->tape, &m->tape_stream) || m->tape_stream.tape_pos >= m->tape.tape_len) return;
    if (pc == p.tt_getsync_loop_pc) {
        if (d.saved_sp < 0) {
            // The ROM began this search through the bit stream: let it finish that way.
            d.turbo_suspended = 1;
            retime(m);
            return;
        }
        m->cpu.sp = static_cast<uint8_t>(d.saved_sp);
        trap_getsync(m);
    } else if (pc == p.tt_getsync_pc) {
        trap_getsync(m);
    } else if (pc == p.tt_readbyte_pc) {
        trap_readbyte(m);
    }
}

// --- Turbo save -------------------------------------------------------------------------------

void turbo_write(Machine* m, const uint8_t* bytes, size_t n)
{
    TapeDeck& d = m->tape_deck;
    if (d.turbo_into_recording) tape_output_block_bytes(m, bytes, n);
    else if (save_open(&d.turbo_save)) save_put(&d.turbo_save, bytes, n);
}

// Ends the turbo save. `commit`: the command reached its end; the file takes its name's place
// and the status line says where it went, or why it did not. Otherwise the save is dropped.
void close_turbo_save(Machine* m, int commit)
{
    TapeDeck& d = m->tape_deck;
    if (d.turbo_into_recording) {
        tape_output_end_block(m);
        return;
    }
    if (!save_open(&d.turbo_save)) return;
    if (!commit) {
        save_discard(&d.turbo_save);
        d.turbo_save_name.clear();
        return;
    }
    std::string error;
    char text[STATUS_TEXT];
    if (save_commit(&d.turbo_save, &error)) {
        std::string shown = d.turbo_save_name.substr(0, SAVED_NAME_SHOWN);
        if (d.turbo_save_name.size() > SAVED_NAME_SHOWN) shown[SAVED_NAME_SHOWN - 1] = TAPE_CHAR_ELLIPSIS;
        std::snprintf(text, sizeof text, "%c%c Saved to %s", TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT, shown.c_str());
        machine_status_whole(m, text, "Tape: saved to " + d.turbo_save.path);
    } else {
        std::snprintf(text, sizeof text, "%c%c Not saved: %s", TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT,
                      tape_save_reason(d.turbo_save, error).c_str());
        // The status line is short-lived and cut to fit: the whole reason goes in a notice too.
        show_notice(m, "Not saved: %s", error.c_str());
        machine_fault(m, HOST_FAULT_SAVE_FAILED);
        machine_status_whole(m, text, "Tape: not saved: " + error);
    }
    d.turbo_save_name.clear();
}

// A name for a save the ROM gave none when no requester can ask for one: the first of
// save01.tap, save02.tap, ... that names nothing in the tapes directory yet.
std::string generated_save_name(const char* dir)
{
    for (int n = 1; n <= GENERATED_NAMES; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "save%02d.tap", n);
        if (!file_exists(join_dir(dir, name).c_str())) return name;
    }
    return "";
}

// CSAVE or STORE has its file name: open the file the bytes go to.
void open_turbo_save(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    close_turbo_save(m, 0);
    if (save_open(&d.tape_out)) {
        tape_output_begin_block(m);
        return;
    }
    char name[NAME_BYTES + 1];
    read_rom_name(m, name);
    std::string file;
    std::string dir = m->opt.tapepath;
    if (name[0]) {
        file = safe_file_name(name);
    } else if (!m->host.request_file) {
        file = generated_save_name(m->opt.tapepath);
        if (file.empty()) {
            show_notice(m, "%s: no free name save01.tap to save%d.tap in '%s'", TAPE_MSG_CREATE_FAILED,
                        GENERATED_NAMES, m->opt.tapepath);
            return;
        }
    } else {
        std::string chosen;
        if (!m->host.request_file(m, HOST_REQUEST_TAP_SAVE, m->opt.tapepath, &chosen) || chosen.empty()) return;
        const size_t slash = chosen.rfind('/');
        if (slash != std::string::npos) {
            // The file goes where it was chosen; the tapes directory follows when its setting
            // can hold the name whole.
            dir = slash ? chosen.substr(0, slash) : "/";
            if (dir.size() < sizeof m->opt.tapepath) copy_text(m->opt.tapepath, sizeof m->opt.tapepath, dir.c_str());
            file = chosen.substr(slash + 1);
        } else {
            file = chosen;
        }
        if (file.empty()) return;
    }
    if (!ends_with_nocase(file, ".tap")) file += ".tap";
    const std::string path = join_dir(dir.c_str(), file);
    std::string error;
    if (!save_begin(&d.turbo_save, path.c_str(), &error)) {
        tape_save_refused(m, error);
        return;
    }
    d.turbo_save_name = file;
}

// --- File names -------------------------------------------------------------------------------

bool names_a_file(const char* name)
{
    const std::string s = name;
    return s.size() > 3 && (ends_with_nocase(s, ".tap") || ends_with_nocase(s, ".ort") || ends_with_nocase(s, ".wav"));
}

void trap_load_name(Machine* m)
{
    TapeImage& t = m->tape;
    read_rom_name(m, t.wanted_name);
    if (!t.wanted_name[0] || !m->opt.autoinsert) return;
    const bool at_last_byte = m->tape_stream.tape_pos >= t.tape_len - 1;
    if (tape_loaded(m) && !at_last_byte && !names_a_file(t.wanted_name)) return;
    tape_autoinsert(m);
    clear_rom_name(m);
}

void name_traps(Machine* m, int pc)
{
    const RomPatches& p = m->patches;
    const TapeDeck& d = m->tape_deck;
    if (pc == p.fd_cload_getname_pc || pc == p.fd_recall_getname_pc) {
        trap_load_name(m);
    } else if (pc == p.fd_csave_getname_pc || pc == p.fd_store_getname_pc) {
        // Without the save traps the ROM writes its own signal: no file would receive a byte.
        if (p.write_traps_valid && (!save_open(&d.tape_out) || m->opt.turbotape)) open_turbo_save(m);
    } else if (pc == p.tt_csave_end_pc || pc == p.tt_store_end_pc) {
        close_turbo_save(m, 1);
    }
}

void turbo_save_traps(Machine* m, int pc)
{
    const RomPatches& p = m->patches;
    if (save_open(&m->tape_deck.tape_out) && !m->opt.turbotape) return;
    if (pc == p.tt_putbyte_pc) {
        const uint8_t a = m->cpu.a;
        turbo_write(m, &a, 1);
        jump(m, p.tt_putbyte_end_pc);
    } else if (pc == p.tt_writeleader_pc) {
        static constexpr uint8_t LEADER[4] = {SYNC_BYTE, SYNC_BYTE, SYNC_BYTE, SYNC_BYTE};
        turbo_write(m, LEADER, sizeof LEADER);
        jump(m, p.tt_writeleader_end_pc);
    }
}

} // namespace

void tape_deck_defaults(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    d.tape_out_name.clear();
    d.saved_sp = -1;
}

void tape_turbo_reset(Machine* m)
{
    m->tape_deck.saved_sp = -1;
    m->tape_deck.turbo_suspended = 0;
}

void tape_update_noise(Machine* m)
{
    const int heard = m->opt.tapenoise && !(m->opt.turbotape && tape_loaded(m) && !m->tape.tape_is_raw);
    m->ay.tape_noise_on = heard;
}

void tape_show_status(Machine* m)
{
    char text[TAPE_STATUS_MAX];
    tape_status_text(&m->tape, m->tape_motor, text, sizeof text);
    machine_status_whole(m, text, m->tape.tape_name[0] ? "Tape: " + m->tape.path : std::string("Tape: no tape"));
}

int tape_at_end(const Machine* m) { return tape_stream_at_end(&m->tape, &m->tape_stream); }

TapeIcon tape_icon(const Machine* m)
{
    if (save_open(&m->tape_deck.tape_out)) return TAPE_ICON_RECORD;
    if (!tape_loaded(m)) return TAPE_ICON_EJECTED;
    if (m->tape_motor) return TAPE_ICON_PLAY;
    return tape_at_end(m) ? TAPE_ICON_STOP : TAPE_ICON_PAUSE;
}

int tape_real_speed_loading(const Machine* m)
{
    return tape_loaded(m) && m->tape_motor && !tape_at_end(m) && !turbo_in_charge(m);
}

int tape_counter_text(const Machine* m, char* out, size_t out_size)
{
    if (!out || out_size == 0) return 0;
    const unsigned pos = static_cast<unsigned>(m->tape_stream.tape_pos < 0 ? 0 : m->tape_stream.tape_pos);
    const unsigned len = static_cast<unsigned>(m->tape.tape_len < 0 ? 0 : m->tape.tape_len);
    const int n = std::snprintf(out, out_size, "OFS %08u  LEN %08u", pos, len);
    return n < 0 ? 0 : (static_cast<size_t>(n) < out_size ? n : static_cast<int>(out_size - 1));
}

void tape_rewind(Machine* m)
{
    tape_stream_rewind(&m->tape, &m->tape_stream);
    if (m->tape.tape_is_raw && tape_loaded(m) && !m->opt.vsynchack) via_set_cb1(&m->via, m->tape_stream.tape_bit);
    tape_update_noise(m);
    redraw(m);
    retime(m);
}

void tape_find_header(Machine* m) { tape_find_header(&m->tape, &m->tape_stream); }

// Whatever this does, tape_idle (tape_transport.h) must say when it does nothing.
void tape_tick_deck(Machine* m, unsigned cycles)
{
    TapeDeck& d = m->tape_deck;
    if (save_open(&d.tape_out) && d.tape_out_cycles >= 0) {
        // Anything past 131071 cycles is recorded alike; the count only has to stay there.
        if (d.tape_out_cycles < (1 << 30)) d.tape_out_cycles += static_cast<int>(cycles);
    }

    UlaState& u = m->ula;
    if (m->opt.vsynchack) {
        const int level = vsync_level(u.vsync_count);
        if (level != m->via.cb1) via_set_cb1(&m->via, level);
    }
    if (u.vsync_count > 0) {
        u.vsync_count -= static_cast<int>(cycles);
        if (u.vsync_count < 0) u.vsync_count = 0;
    }

    if (!m->tape_motor || !tape_loaded(m)) return;
    TapeStream& s = m->tape_stream;
    // The tape ran out while the ROM looks for a name: try the file of that name.
    if (m->tape.wanted_name[0] && m->opt.autoinsert && (tape_at_end(m) || s.tape_eot > 2)) {
        tape_autoinsert(m);
        m->tape.wanted_name[0] = 0;
        if (!tape_loaded(m)) return;
    }
    if (s.tape_eot > 2 || turbo_in_charge(m)) return;

    const int events = tape_stream_play(&m->tape, &s, static_cast<int>(cycles));
    if (events & TAPE_PLAY_EDGE && !m->opt.vsynchack) {
        if (m->opt.tapenoise) ay_queue_tape(&m->ay, s.tape_bit);
        via_set_cb1(&m->via, s.tape_bit);
    }
    if (events & TAPE_PLAY_REDRAW) redraw(m);
}

unsigned tape_quiet_cycles_deck(const Machine* m)
{
    unsigned quiet = TAPE_QUIET_FOREVER;
    if (m->opt.vsynchack) {
        // CB1 takes the level of the count at the next tick, then the count goes down.
        const int v = m->ula.vsync_count;
        if (vsync_level(v) != m->via.cb1) return 0;
        if (v > VSYNC_LOW_TO) quiet = static_cast<unsigned>(v - VSYNC_LOW_TO);
        else if (v >= VSYNC_LOW_FROM) quiet = static_cast<unsigned>(v);
    }
    if (!m->tape_motor || !tape_loaded(m)) return quiet;
    const TapeStream& s = m->tape_stream;
    if (m->tape.wanted_name[0] && m->opt.autoinsert && (tape_at_end(m) || s.tape_eot > 2)) return 0;
    if (s.tape_eot > 2 || turbo_in_charge(m)) return quiet;
    const unsigned edge = s.edge_countdown > 0 ? static_cast<unsigned>(s.edge_countdown) : 0;
    return edge < quiet ? edge : quiet;
}

void tape_set_motor(Machine* m, int on)
{
    on = on ? 1 : 0;
    if (on != m->tape_motor && !(m->opt.turbotape && m->patches.read_traps_valid))
        tape_stream_motor(&m->tape, &m->tape_stream, on);
    m->tape_motor = on;
    redraw(m);
    retime(m);
    if (m->tape.tape_name[0]) tape_show_status(m);
}

void tape_traps(Machine* m)
{
    const RomPatches& p = m->patches;
    if (!(p.name_traps_valid | p.read_traps_valid | p.write_traps_valid) || !m->rom_active) return;
    const int pc = m->cpu.pc;
    if (p.name_traps_valid) name_traps(m, pc);
    if (p.write_traps_valid) turbo_save_traps(m, pc);
    if (p.read_traps_valid && m->opt.turbotape) turbo_load_traps(m, pc);
}

int tape_insert(Machine* m, const char* path)
{
    if (replay_blocks_host(m)) {
        machine_status(m, "A replay plays: the media stay as recorded");
        return 0;
    }
    // A file that is not there (or is no regular file) changes nothing, not even the play
    // position.
    if (!file_is_regular(path)) {
        // Something else of that name (a directory, a pipe, a device) is named, not read.
        std::vector<uint8_t> none;
        std::string error;
        if (path && file_exists(path) && !file_read(path, 0, &none, &error)) show_notice(m, "%s", error.c_str());
        return 0;
    }
    const char* message = nullptr;
    const int ok = tape_open(&m->tape, path, &message);
    if (message) show_notice(m, "%s", message);
    if (ok) {
        // A header the ROM cannot load from is named now, not left to a load that hangs or
        // fails without a word. The tape goes in all the same: its other programs may load.
        std::vector<TapeBlock> blocks;
        std::string problem;
        tape_list_blocks(&m->tape, &blocks, &problem);
        if (!problem.empty()) show_notice(m, "'%s': %s", path, problem.c_str());
    }
    tape_rewind(m);
    tape_show_status(m);
    if (ok && m->replay)
        replay_note_media(m, EV_TAPE_IN, 0, path, rom_crc32(m->tape.tape_buf.data(), m->tape.tape_buf.size()),
                          static_cast<uint32_t>(m->tape.tape_buf.size()));
    return ok;
}

void tape_eject(Machine* m)
{
    if (replay_blocks_host(m)) return;
    replay_note(m, EV_TAPE_OUT);
    tape_free(&m->tape);
    tape_rewind(m);
    tape_show_status(m);
}

int tape_autoinsert(Machine* m)
{
    TapeImage& t = m->tape;
    char wanted[sizeof t.wanted_name];
    copy_text(wanted, sizeof wanted, t.wanted_name);
    if (!wanted[0]) return 0;
    char held[NAME_BYTES + 1];
    read_rom_name(m, held);
    // The ROM then takes the first program of the tape that comes in.
    if (std::strcmp(held, wanted) == 0) clear_rom_name(m);
    const std::string file = safe_file_name(wanted);
    const char* message = nullptr;
    const int ok = tape_open_wanted(&t, m->opt.tapepath, file.c_str(), &message);
    if (message) show_notice(m, "%s", message);
    if (!ok) {
        // A candidate that opened but did not load has taken the previous tape out.
        if (!tape_loaded(m)) {
            tape_rewind(m);
            tape_show_status(m);
        }
        // No file of that name at all: the ROM would search the empty deck for ever without a word.
        if (!message) {
            const std::string text = "No tape file '" + file + "' in '" + m->opt.tapepath + "'";
            machine_status(m, text.c_str());
        }
        return 0;
    }
    t.wanted_name[0] = 0;
    tape_rewind(m);
    tape_show_status(m);
    return 1;
}

void tape_set_turbo(Machine* m, int on)
{
    m->opt.turbotape = on ? 1 : 0;
    m->tape_deck.turbo_suspended = 0;
    tape_update_noise(m);
    retime(m);
}

void tape_toggle_turbo(Machine* m) { tape_set_turbo(m, !m->opt.turbotape); }

void tape_set_noise(Machine* m, int on)
{
    m->opt.tapenoise = on ? 1 : 0;
    tape_update_noise(m);
    if (!on) m->ay.tape_level = 0;
}

void tape_shutdown(Machine* m)
{
    close_turbo_save(m, 0);
    tape_output_stop(m);
    tape_free(&m->tape);
    tape_stream_rewind(&m->tape, &m->tape_stream);
}
