// Tape output recording into ORT files, with embedded TAP blocks for turbo saves.
#include "tape/tape_output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/host_files.h"
#include "core/machine.h"

namespace {

// Limits are in cycles while the codes count units of 2, so each limit is the last cycle count
// that still fits: 503 / 2 = 251, 511 / 2 = 255, 131071 / 2 = 65535.
constexpr int ONE_BYTE_MAX = 503;      // cycles whose unit count fits one code byte (0-251)
constexpr int SHORT_MAX = 511;         // 252-255 units: 0xFC and the count
constexpr int WORD_MAX = 131071;       // 16-bit unit counts: 0xFD, high, low
constexpr int BLOCK_MAX = 0xFFFF;      // bytes one embedded block can say it holds

uint8_t pb7_driven(const Machine* m) { return static_cast<uint8_t>((via_port_b_driven(&m->via) >> 7) & 1); }

bool ends_with_nocase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Keeps the low 8 bits of `byte`; put_pulse and tape_output_end_block rely on this to write the
// low half of a 16-bit value without masking it.
void put(SaveFile* f, int byte)
{
    const uint8_t b = static_cast<uint8_t>(byte);
    save_put(f, &b, 1);
}

void put_pulse(SaveFile* f, int c)
{
    if (c <= ONE_BYTE_MAX) {
        put(f, c / 2);
    } else if (c <= SHORT_MAX) {
        put(f, 0xFC);
        put(f, c / 2);
    } else if (c <= WORD_MAX) {
        // The unit count is c / 2, so its high byte is c / 512. With c = 1000 the count is 500
        // (0x1F4): 1 goes out first, then 500 cut to 0xF4.
        put(f, 0xFD);
        put(f, c / 512);
        put(f, c / 2);
    } else {
        put(f, 0xFD);
        put(f, 0xFF);
        put(f, 0xFF);
    }
}

bool receiving_block(const TapeDeck& d) { return save_open(&d.tape_out) && d.turbo_into_recording; }

} // namespace

std::string tape_save_reason(const SaveFile& s, const std::string& error)
{
    const std::string prefix = "'" + s.path + "': ";
    return error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error;
}

void tape_save_refused(Machine* m, const std::string& error)
{
    // The box's own text first, then which file and the system's reason.
    show_notice(m, "%s %s", TAPE_MSG_CREATE_FAILED, error.c_str());
    char text[STATUS_TEXT];
    std::snprintf(text, sizeof text, "%c%c Not saved: %s", TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT, error.c_str());
    machine_fault(m, HOST_FAULT_SAVE_FAILED);
    machine_status_whole(m, text, "Tape: not saved: " + error);
}

int tape_output_active(const Machine* m) { return save_open(&m->tape_deck.tape_out); }

const char* tape_output_menu_text(const Machine* m) { return tape_output_active(m) ? TAPE_MENU_STOP : TAPE_MENU_RECORD; }

void tape_output_toggle(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (save_open(&d.tape_out)) {
        tape_output_stop(m);
        return;
    }
    std::string chosen;
    if (!m->host.request_file || !m->host.request_file(m, HOST_REQUEST_ORT_SAVE, m->opt.tapepath, &chosen))
        return;
    if (!chosen.empty()) tape_output_start(m, chosen.c_str());
}

int tape_output_start(Machine* m, const char* chosen_path)
{
    TapeDeck& d = m->tape_deck;
    if (!chosen_path || !chosen_path[0]) return 0;
    if (save_open(&d.tape_out)) tape_output_stop(m);
    std::string name = chosen_path;
    std::string path = m->opt.tapepath;
    const char* slash = std::strrchr(chosen_path, '/');
    if (slash) {
        // The file goes where it was chosen; the tapes directory follows when its setting
        // can hold the name whole.
        const std::string dir(chosen_path, static_cast<size_t>(slash - chosen_path));
        path = dir.empty() ? "/" : dir;
        if (path.size() < sizeof m->opt.tapepath) std::snprintf(m->opt.tapepath, sizeof m->opt.tapepath, "%s", path.c_str());
        name = slash + 1;
    }
    if (name.size() > 3 && ends_with_nocase(name, ".tap")) name.resize(name.size() - 4);
    if (!ends_with_nocase(name, ".ort")) name += ".ort";
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    std::string error;
    if (!save_begin(&d.tape_out, path.c_str(), &error)) {
        tape_save_refused(m, error);
        return 0;
    }
    save_put(&d.tape_out, "ORT", 4);   // with its terminating zero
    d.tape_out_cycles = -1;
    d.tape_out_level = pb7_driven(m);
    d.turbo_block_len = 0;
    d.turbo_block_pos = 0;
    d.tape_out_name = name;
    machine_status_changed(m);
    return 1;
}

void tape_output_stop(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!save_open(&d.tape_out)) return;
    if (receiving_block(d)) tape_output_end_block(m);
    std::string error;
    if (!save_commit(&d.tape_out, &error)) {
        char text[STATUS_TEXT];
        std::snprintf(text, sizeof text, "%c%c Not saved: %s", TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT,
                      tape_save_reason(d.tape_out, error).c_str());
        show_notice(m, "The tape recording was not saved: %s", error.c_str());
        machine_fault(m, HOST_FAULT_SAVE_FAILED);
        machine_status_whole(m, text, "Tape recording: not saved: " + error);
    } else {
        // The recording's end says where it went.
        const std::string text = std::string{TAPE_CHAR_ICON_LEFT, TAPE_CHAR_ICON_RIGHT} + " Recorded to '" + d.tape_out.path + "'";
        machine_status(m, text.c_str());
    }
    d.tape_out_cycles = -1;
    machine_status_changed(m);
}

void tape_output_pb7(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    // During a block tape_out_level stays unchanged too, so the first edge considered afterwards
    // is compared with the level from before the block.
    if (!save_open(&d.tape_out) || receiving_block(d)) return;
    const uint8_t level = pb7_driven(m);
    if (level == d.tape_out_level) return;
    d.tape_out_level = level;
    // The first edge has no earlier one to measure from, so it writes the new level itself and
    // counting starts at 0.
    if (d.tape_out_cycles < 0) put(&d.tape_out, level);
    else put_pulse(&d.tape_out, d.tape_out_cycles);
    d.tape_out_cycles = 0;
}

void tape_output_begin_block(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!save_open(&d.tape_out)) return;
    if (receiving_block(d)) tape_output_end_block(m);
    SaveFile* f = &d.tape_out;
    if (d.tape_out_cycles < 0) {
        // No edge yet: the file still needs its initial level before any code.
        put(f, 0);
        d.tape_out_cycles = 0;
    }
    put(f, 0xFF);
    // The length is unknown until the block ends, so its place is remembered and two zero bytes
    // hold it.
    d.turbo_block_pos = save_tell(f);
    put(f, 0);
    put(f, 0);
    d.turbo_block_len = 0;
    d.turbo_into_recording = 1;
}

// A save of 70000 bytes fills a first block with 65535 and puts the other 4465 in a second.
void tape_output_block_bytes(Machine* m, const unsigned char* bytes, size_t n)
{
    TapeDeck& d = m->tape_deck;
    for (size_t i = 0; i < n; ++i) {
        if (!receiving_block(d)) return;
        // A longer save goes on in a block of its own right after this one.
        if (d.turbo_block_len >= BLOCK_MAX) {
            tape_output_end_block(m);
            tape_output_begin_block(m);
        }
        put(&d.tape_out, bytes[i]);
        ++d.turbo_block_len;
    }
}

void tape_output_end_block(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!receiving_block(d)) return;
    // The length field is filled in, then writing goes on at the end.
    SaveFile* f = &d.tape_out;
    const long end = save_tell(f);
    // Position 0 belongs to the file's signature, so it cannot be a length field and serves as
    // "none".
    if (d.turbo_block_pos > 0 && end >= 0 && save_seek(f, d.turbo_block_pos)) {
        // High byte first, as tape_raw_next reads it: a block of 0x1234 bytes gets 0x12, 0x34.
        put(f, d.turbo_block_len >> 8);
        put(f, d.turbo_block_len);
        // Without this the next pulse code or block would overwrite the block's own bytes.
        save_seek(f, end);
    }
    d.turbo_block_len = 0;
    d.turbo_block_pos = 0;
    d.turbo_into_recording = 0;
}
