// Tape output recording into ORT files, with embedded TAP blocks for turbo saves.
#include "tape/tape_output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/machine.h"

namespace {

constexpr int ONE_BYTE_MAX = 503;      // cycles whose unit count fits one code byte (0-251)
constexpr int SHORT_MAX = 511;         // 252-255 units: 0xFC and the count
constexpr int WORD_MAX = 131071;       // 16-bit unit counts: 0xFD, high, low
constexpr int BLOCK_MAX = 0xFFFF;      // bytes one embedded block can say it holds

uint8_t pb7_driven(const Machine* m) { return static_cast<uint8_t>(((m->via.ddrb & m->via.orb) >> 7) & 1); }

bool ends_with_nocase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

void put(FILE* f, int byte) { std::fputc(byte & 0xFF, f); }

void put_pulse(FILE* f, int c)
{
    if (c <= ONE_BYTE_MAX) {
        put(f, c / 2);
    } else if (c <= SHORT_MAX) {
        put(f, 0xFC);
        put(f, c / 2);
    } else if (c <= WORD_MAX) {
        put(f, 0xFD);
        put(f, c / 512);
        put(f, c / 2);
    } else {
        put(f, 0xFD);
        put(f, 0xFF);
        put(f, 0xFF);
    }
}

bool receiving_block(const TapeDeck& d) { return d.tape_out_file && d.turbo_save_file == d.tape_out_file; }

} // namespace

int tape_output_active(const Machine* m) { return m->tape_deck.tape_out_file != nullptr; }

const char* tape_output_menu_text(const Machine* m) { return tape_output_active(m) ? TAPE_MENU_STOP : TAPE_MENU_RECORD; }

void tape_output_toggle(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (d.tape_out_file) {
        tape_output_stop(m);
        return;
    }
    char chosen[TAPE_PATH_TEXT] = {0};
    if (!d.request_file || !d.request_file(m, TAPE_REQUEST_ORT_SAVE, m->opt.tapepath, chosen, sizeof chosen)) return;
    if (chosen[0]) tape_output_start(m, chosen);
}

int tape_output_start(Machine* m, const char* chosen_path)
{
    TapeDeck& d = m->tape_deck;
    if (!chosen_path || !chosen_path[0]) return 0;
    if (d.tape_out_file) tape_output_stop(m);
    std::string name = chosen_path;
    const char* slash = std::strrchr(chosen_path, '/');
    if (slash) {
        const std::string dir(chosen_path, static_cast<size_t>(slash - chosen_path));
        std::snprintf(m->opt.tapepath, sizeof m->opt.tapepath, "%s", dir.empty() ? "/" : dir.c_str());
        name = slash + 1;
    }
    if (name.size() > 3 && ends_with_nocase(name, ".tap")) name.resize(name.size() - 4);
    if (!ends_with_nocase(name, ".ort")) name += ".ort";
    std::string path = m->opt.tapepath;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        show_notice(m, "%s", TAPE_MSG_CREATE_FAILED);
        return 0;
    }
    std::fwrite("ORT", 1, 4, f);   // with its terminating zero
    d.tape_out_file = f;
    d.tape_out_cycles = -1;
    d.tape_out_level = pb7_driven(m);
    d.turbo_block_len = 0;
    d.turbo_block_pos = 0;
    std::snprintf(d.tape_out_name, sizeof d.tape_out_name, "%s", name.c_str());
    machine_status_changed(m);
    return 1;
}

void tape_output_stop(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!d.tape_out_file) return;
    if (receiving_block(d)) tape_output_end_block(m);
    std::fclose(d.tape_out_file);
    d.tape_out_file = nullptr;
    d.tape_out_cycles = -1;
    machine_status_changed(m);
}

void tape_output_pb7(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!d.tape_out_file || receiving_block(d)) return;
    const uint8_t level = pb7_driven(m);
    if (level == d.tape_out_level) return;
    d.tape_out_level = level;
    if (d.tape_out_cycles < 0) put(d.tape_out_file, level);
    else put_pulse(d.tape_out_file, d.tape_out_cycles);
    d.tape_out_cycles = 0;
}

void tape_output_begin_block(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!d.tape_out_file) return;
    if (receiving_block(d)) tape_output_end_block(m);
    FILE* f = d.tape_out_file;
    if (d.tape_out_cycles < 0) {
        // No edge yet: the file still needs its initial level before any code.
        put(f, 0);
        d.tape_out_cycles = 0;
    }
    put(f, 0xFF);
    d.turbo_block_pos = std::ftell(f);
    put(f, 0);
    put(f, 0);
    d.turbo_block_len = 0;
    d.turbo_save_file = f;
    d.turbo_save_own = 0;
}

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
        put(d.tape_out_file, bytes[i]);
        ++d.turbo_block_len;
    }
}

void tape_output_end_block(Machine* m)
{
    TapeDeck& d = m->tape_deck;
    if (!receiving_block(d)) return;
    FILE* f = d.tape_out_file;
    if (d.turbo_block_pos > 0 && std::fseek(f, d.turbo_block_pos, SEEK_SET) == 0) {
        put(f, d.turbo_block_len >> 8);
        put(f, d.turbo_block_len);
    }
    std::fseek(f, 0, SEEK_END);
    d.turbo_block_len = 0;
    d.turbo_block_pos = 0;
    d.turbo_save_file = nullptr;
    d.turbo_save_own = 0;
}
