// Keyboard mapping files (.kma): two comment lines, then one "host : oric" line per mapping,
// both codes SDL key codes in decimal.
#include "input/keyboard.h"

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/host_files.h"
#include "core/machine.h"

namespace {

constexpr const char* KMA_HEADER1 = "# SDL_key_symbol_for_host : SDL_key_symbol_for_oric\n";
constexpr const char* KMA_HEADER2 = "# see https://wiki.libsdl.org/SDL2/SDL_Keycode \n";
// A mapping file holds a few hundred short lines; anything much larger is not one.
constexpr size_t KMA_FILE_MAX = size_t(1) << 20;

void notice(Machine* m, const char* text) {
    if (m->kbd.show_notice) m->kbd.show_notice(m, text);
}

bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal integer after optional white space and sign; false when there are no digits or
// the value does not fit an int.
bool read_int(const uint8_t*& p, const uint8_t* end, int& out) {
    while (p < end && is_space(*p)) p++;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) { neg = *p == '-'; p++; }
    if (p == end || *p < '0' || *p > '9') return false;
    long long v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > 1LL + INT_MAX) return false;
        p++;
    }
    if (neg) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out = int(v);
    return true;
}

// One line without its line end: "#..." is a comment; "<int> : <int>" (blanks optional,
// anything after the second number ignored) is a mapping; anything else is skipped.
void parse_line(Machine* m, const uint8_t* p, size_t len) {
    const uint8_t* end = p + len;
    if (len == 0 || *p == '#') return;
    int host, oric;
    if (!read_int(p, end, host)) return;
    while (p < end && is_space(*p)) p++;
    if (p == end || *p != ':') return;
    p++;
    if (!read_int(p, end, oric)) return;
    kbd_add_mapping(m, host, oric);
}

// Splits a byte stream into lines; lines longer than KBD_KMA_MAX_LINE are dropped whole.
struct LineSplitter {
    uint8_t line[KBD_KMA_MAX_LINE];
    size_t len = 0;
    bool overlong = false;

    void feed(Machine* m, const uint8_t* data, size_t n) {
        for (size_t i = 0; i < n; i++) {
            if (data[i] == '\n') { finish(m); continue; }
            if (len < sizeof line) line[len++] = data[i];
            else overlong = true;
        }
    }
    void finish(Machine* m) {
        if (!overlong) parse_line(m, line, len);
        len = 0;
        overlong = false;
    }
};

} // namespace

int kma_parse(Machine* m, const uint8_t* data, size_t len) {
    kbd_reset_mapping(m);
    LineSplitter split;
    split.feed(m, data, len);
    split.finish(m);
    return m->kbd.user_map_count;
}

int kma_load(Machine* m, const char* path) {
    std::vector<uint8_t> text;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path, KMA_FILE_MAX, &text, &error, &fault)) {
        if (fault == FILE_FAULT_OPEN) notice(m, "Unable to read keyboard mapping file (1)");
        else if (fault == FILE_FAULT_SIZE) notice(m, error.c_str());
        else notice(m, "Problem while reading from keyboard mapping file (2)");
        return 0;
    }
    kma_parse(m, text.data(), text.size());
    char msg[48];
    std::snprintf(msg, sizeof msg, "Read %d key mappings", m->kbd.user_map_count);
    if (m->kbd.show_status) m->kbd.show_status(m, msg);
    return 1;
}

int kma_save(Machine* m, const char* path) {
    std::string text = std::string(KMA_HEADER1) + KMA_HEADER2;
    const Keyboard& k = m->kbd;
    for (int i = 0; i < k.user_map_count; i++)
        text += std::to_string(int(k.user_map_host[i])) + " : " + std::to_string(int(k.user_map_oric[i])) + "\n";
    // Through a temporary file: a save that fails leaves the file that was there.
    std::string error;
    SaveFile s;
    if (!save_begin(&s, path, &error)) {
        // A directory or device in the file's place is refused: say what is there.
        if (file_exists(path) && !file_is_regular(path)) notice(m, error.c_str());
        else notice(m, "Unable to create keyboard mapping file (1)");
        return 0;
    }
    if (!save_put(&s, text.data(), text.size())) {
        save_discard(&s);
        notice(m, "Unable to write to keyboard mapping file (2)");
        return 0;
    }
    if (!save_commit(&s, &error)) {
        notice(m, "Unable to close keyboard mapping file (4)");
        return 0;
    }
    return 1;
}

int kbd_autoload(Machine* m) {
    const Keyboard& k = m->kbd;
    if (k.autoload_keyboard_mapping[0] == '\0') return 0;
    char path[KBD_AUTOLOAD_PATH];
    std::snprintf(path, sizeof path, "%.*s", int(sizeof path - 1), k.autoload_keyboard_mapping);
    return kma_load(m, path);
}
