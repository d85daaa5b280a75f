// ROM patch files: the line parser, the derived trap flags and the file reader.
#include "core/rom_patches.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host_files.h"

namespace {

// Selects how `apply_line` reads the value: `parse_number`, `parse_flag` or `match_choice_word`.
enum class ValueKind { number, flag, choice };

// Ties a key's text to the record member it sets, so that a new number or flag key needs only a
// table row and no parsing code.
struct KeyEntry {
    const char* name;
    ValueKind kind;
    int RomPatches::*member; // null for the keymap, which goes through the layout pointer
};

// Tried in this order; no key is a prefix of another, so the order only fixes which one a line
// is checked against first.
constexpr KeyEntry KEYS[] = {
    {"fd_cload_getname_pc", ValueKind::number, &RomPatches::fd_cload_getname_pc},
    {"fd_csave_getname_pc", ValueKind::number, &RomPatches::fd_csave_getname_pc},
    {"fd_store_getname_pc", ValueKind::number, &RomPatches::fd_store_getname_pc},
    {"fd_recall_getname_pc", ValueKind::number, &RomPatches::fd_recall_getname_pc},
    {"fd_getname_addr", ValueKind::number, &RomPatches::fd_getname_addr},
    {"tt_getsync_pc", ValueKind::number, &RomPatches::tt_getsync_pc},
    {"tt_getsync_end_pc", ValueKind::number, &RomPatches::tt_getsync_end_pc},
    {"tt_getsync_loop_pc", ValueKind::number, &RomPatches::tt_getsync_loop_pc},
    {"tt_readbyte_pc", ValueKind::number, &RomPatches::tt_readbyte_pc},
    {"tt_readbyte_end_pc", ValueKind::number, &RomPatches::tt_readbyte_end_pc},
    {"tt_readbyte_storebyte_addr", ValueKind::number, &RomPatches::tt_readbyte_storebyte_addr},
    {"tt_readbyte_storezero_addr", ValueKind::number, &RomPatches::tt_readbyte_storezero_addr},
    {"tt_readbyte_setcarry", ValueKind::flag, &RomPatches::tt_readbyte_setcarry},
    {"tt_putbyte_pc", ValueKind::number, &RomPatches::tt_putbyte_pc},
    {"tt_putbyte_end_pc", ValueKind::number, &RomPatches::tt_putbyte_end_pc},
    {"tt_csave_end_pc", ValueKind::number, &RomPatches::tt_csave_end_pc},
    {"tt_store_end_pc", ValueKind::number, &RomPatches::tt_store_end_pc},
    {"tt_writeleader_pc", ValueKind::number, &RomPatches::tt_writeleader_pc},
    {"tt_writeleader_end_pc", ValueKind::number, &RomPatches::tt_writeleader_end_pc},
    {"keymap", ValueKind::choice, nullptr},
};

// The eighteen addresses that the reset makes absent (tt_readbyte_setcarry is not one of them).
constexpr int RomPatches::*ADDRESSES[] = {
    &RomPatches::fd_cload_getname_pc,  &RomPatches::fd_csave_getname_pc,
    &RomPatches::fd_store_getname_pc,  &RomPatches::fd_recall_getname_pc,
    &RomPatches::fd_getname_addr,      &RomPatches::tt_getsync_pc,
    &RomPatches::tt_getsync_end_pc,    &RomPatches::tt_getsync_loop_pc,
    &RomPatches::tt_readbyte_pc,       &RomPatches::tt_readbyte_end_pc,
    &RomPatches::tt_readbyte_storebyte_addr, &RomPatches::tt_readbyte_storezero_addr,
    &RomPatches::tt_putbyte_pc,        &RomPatches::tt_putbyte_end_pc,
    &RomPatches::tt_csave_end_pc,      &RomPatches::tt_store_end_pc,
    &RomPatches::tt_writeleader_pc,    &RomPatches::tt_writeleader_end_pc,
};
// The reset, the page marks and the trap bitmap all walk ADDRESSES. An address member left out of
// it would never be set to -1 by the reset and never get its page marked, so a new one must be
// added there and counted here.
static_assert(sizeof(ADDRESSES) / sizeof(ADDRESSES[0]) == 18);

// The index of a word is the layout number stored through `kbd_layout`, so the order is fixed:
// "azerty" stores 1. The words must be in lower case for the comparison to work.
constexpr const char* LAYOUT_WORDS[] = {"qwerty", "azerty", "qwertz"};
constexpr int LAYOUT_COUNT = 3;

constexpr int ADDRESS_MAX = 0xFFFF;

// Deliberately absent from KEYS: `apply_line` passes over such a line, and only `crc_line` reads
// it.
constexpr const char* CRC_KEY = "rom_crc32";

// Built at compile time: entry i is the byte i after eight steps of the reflected CRC-32 division.
// For i = 128, seven shifts bring the set bit down to bit 0 and the eighth step gives 0xEDB88320.
constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}();

// Changes only A to Z and ignores the C locale, so keys match the same way on every host.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A carriage return is not a blank, so in a file with CR LF line ends it stays at the end of the
// value, where the value parsers stop at it or accept it as an end.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The -1 for any other character also serves the callers as the end mark of a run of digits.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// True when s[0..n) begins with `word`, compared without regard to case.
bool starts_with_nocase(const char* s, size_t n, const char* word)
{
    // Only the text is put in lower case, so `word` must already be. A text shorter than the word
    // fails at `i >= n`, hence a match also proves that n is at least the word's length.
    size_t i = 0;
    for (; word[i]; ++i)
        if (i >= n || lower(s[i]) != word[i]) return false;
    return true;
}

// A number value: "$" and hexadecimal digits, else a decimal with optional sign, read up to
// the first other character (no digits give 0). The result is clamped to 0..65535; the digits
// are accumulated with saturation, so any length of digits is safe.
int parse_number(const char* s, size_t n)
{
    size_t i = 0;
    long v = 0;
    if (i < n && s[i] == '$') {
        for (++i; i < n && hex_value(s[i]) >= 0; ++i) {
            v = v * 16 + hex_value(s[i]);
            // One past the maximum marks an overflow and sticks: the next digit multiplies 65536
            // and lands above the limit again, so "$12345678" ends as 65535 and `v` never grows
            // beyond about a million.
            if (v > ADDRESS_MAX) v = ADDRESS_MAX + 1;
        }
        return v > ADDRESS_MAX ? ADDRESS_MAX : static_cast<int>(v);
    }
    // As the C library's text-to-integer conversion: white space, a sign, digits.
    while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > ADDRESS_MAX) v = ADDRESS_MAX + 1;
    }
    // Every negative number clamps to 0, so a file cannot write -1 to make an address absent
    // again.
    if (negative) return 0;
    return v > ADDRESS_MAX ? ADDRESS_MAX : static_cast<int>(v);
}

// Only the beginning is compared, so "yes please" gives 1, while "1" and "on" give 0.
int parse_flag(const char* s, size_t n)
{
    return starts_with_nocase(s, n, "true") || starts_with_nocase(s, n, "yes") ? 1 : 0;
}

// A ROM-patch line starting at the "$" (s[0]); n counts up to and including a final line feed.
void apply_patch(const char* s, size_t n, uint8_t* rom, size_t rom_size)
{
    // Eight characters are the shortest patch with one byte: "$0010:EA" stores $EA at offset 16.
    // The test also makes the fixed positions 1 to 5 readable.
    if (n < 8 || s[5] != ':') return;
    size_t offset = 0;
    for (size_t i = 1; i <= 4; ++i) {
        const int d = hex_value(s[i]);
        if (d < 0) return;
        offset = offset * 16 + static_cast<size_t>(d);
    }
    // Takes pairs from position 6 on; a line feed or blank fails as a digit and ends the line.
    // Bytes stored before a bad pair stay in the image, so "$0010:EA6" changes offset 16 only.
    for (size_t i = 6; i + 1 < n; i += 2, ++offset) {
        const int hi = hex_value(s[i]);
        const int lo = hex_value(s[i + 1]);
        if (hi < 0 || lo < 0) return;
        if (!rom || offset >= rom_size) return; // the rest would lie beyond the image
        rom[offset] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

// One line: s[0..n), its final line feed (if any) included, n <= ROM_PATCH_MAX_LINE + 1.
void apply_line(RomPatches* p, int* kbd_layout, uint8_t* rom, size_t rom_size, const char* s,
                size_t n)
{
    // Has to come first, since every later step trusts `n` as the end of the text.
    for (size_t i = 0; i < n; ++i)
        if (s[i] == '\0') {
            n = i; // the line's text ends at a NUL byte
            break;
        }
    size_t i = 0;
    while (i < n && is_blank(s[i])) ++i;
    s += i;
    n -= i;

    for (const KeyEntry& key : KEYS) {
        // The match does not check where the word ends; the "=" test below does that. "keymaps =
        // azerty" matches "keymap", finds "s" in place of "=", and is ignored.
        if (!starts_with_nocase(s, n, key.name)) continue;
        size_t at = std::char_traits<char>::length(key.name);
        while (at < n && is_blank(s[at])) ++at;
        if (at >= n || s[at] != '=') return; // a key without "=": the line is ignored
        ++at;
        while (at < n && is_blank(s[at])) ++at;
        const char* value = s + at;
        const size_t value_len = n - at;
        switch (key.kind) {
        case ValueKind::number: p->*key.member = parse_number(value, value_len); break;
        case ValueKind::flag: p->*key.member = parse_flag(value, value_len); break;
        case ValueKind::choice: {
            const int index = match_choice_word(value, value_len, LAYOUT_WORDS, LAYOUT_COUNT);
            // An unknown word gives -1 and leaves the layout as it was.
            if (index >= 0 && kbd_layout) *kbd_layout = index;
            break;
        }
        }
        // A line holds one setting at most, so whatever follows the value is not looked at.
        return;
    }
    if (n > 0 && s[0] == '$') apply_patch(s, n, rom, rom_size);
}

// Cuts a stream of bytes into lines, each with its line feed. A line longer than
// ROM_PATCH_MAX_LINE characters (its line feed not counted) is dropped as a whole.
struct LineSplitter {
    RomPatches* p;
    int* kbd_layout;
    uint8_t* rom;
    size_t rom_size;
    // The extra place is for the line feed: `len` may reach 2047 through ordinary characters, and
    // the line feed then goes to index 2047.
    char line[ROM_PATCH_MAX_LINE + 1];
    size_t len;
    // Set while the rest of a too long line is being skipped; only a line feed or `flush` clears
    // it.
    bool overlong;

    void feed(const char* data, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!overlong) {
                    line[len++] = c;
                    apply_line(p, kbd_layout, rom, rom_size, line, len);
                }
                len = 0;
                overlong = false;
            } else if (overlong) {
                continue;
            } else if (len == ROM_PATCH_MAX_LINE) {
                // This is character 2048 of the line. What was collected is thrown away, and the
                // rest is skipped up to the line feed, so the tail cannot pass for a line of its
                // own.
                overlong = true;
                len = 0;
            } else {
                line[len++] = c;
            }
        }
    }

    // The last line of a text that does not end in a line feed.
    void flush()
    {
        // An empty `len` means that the text ended in a line feed and its last line has been
        // applied already.
        if (!overlong && len > 0) apply_line(p, kbd_layout, rom, rom_size, line, len);
        len = 0;
        overlong = false;
    }
};

} // namespace

// Also returns -1 for a null `value` or `words`, and passes over null entries in the list.
int match_choice_word(const char* value, size_t len, const char* const* words, int count)
{
    if (!value || !words) return -1;
    for (int w = 0; w < count; ++w) {
        if (!words[w] || !starts_with_nocase(value, len, words[w])) continue;
        const size_t wl = std::char_traits<char>::length(words[w]);
        if (wl == len) return w;
        // `wl` is below `len` here, because the match needs `wl` characters and equality has
        // returned, so the read stays inside the value. "azerty # French" is accepted, "azertyx"
        // is not.
        const char next = value[wl];
        if (next == ' ' || next == '\t' || next == '\r' || next == '\n') return w;
    }
    return -1;
}

void rom_patches_reset(RomPatches* p)
{
    // Any value from 0 up counts as a present address, so zero-filling would not do: the traps
    // need -1 for absent.
    for (int RomPatches::*member : ADDRESSES) p->*member = -1;
    p->name_traps_valid = 0;
    p->read_traps_valid = 0;
    p->write_traps_valid = 0;
    for (uint8_t& page : p->trap_page) page = 0;
}

void rom_patches_apply_text(RomPatches* p, int* kbd_layout, uint8_t* rom, size_t rom_size,
                            const char* text, size_t len)
{
    // Null text is fine with length 0, which is what an empty file's vector may hand over.
    if (!p || (!text && len > 0)) return;
    LineSplitter split{p, kbd_layout, rom, rom_size, {}, 0, false};
    split.feed(text, len);
    split.flush();
}

void rom_patches_finish(RomPatches* p)
{
    if (!p) return;
    // One file-name routine is enough, but the name's address must be known as well. The read flag
    // below needs all five of its addresses and the write flag both; the remaining addresses have
    // no influence on the flags.
    const bool any_getname = p->fd_cload_getname_pc >= 0 || p->fd_csave_getname_pc >= 0 ||
                             p->fd_store_getname_pc >= 0 || p->fd_recall_getname_pc >= 0;
    if (any_getname && p->fd_getname_addr >= 0) p->name_traps_valid = 1;
    if (p->tt_getsync_pc >= 0 && p->tt_getsync_end_pc >= 0 && p->tt_getsync_loop_pc >= 0 &&
        p->tt_readbyte_pc >= 0 && p->tt_readbyte_end_pc >= 0)
        p->read_traps_valid = 1;
    if (p->tt_putbyte_pc >= 0 && p->tt_putbyte_end_pc >= 0) p->write_traps_valid = 1;
    // Marks are only added: $E735 marks page $E7, and if a later file moves that address, $E7
    // stays marked until the reset.
    for (int RomPatches::*member : ADDRESSES)
        if (p->*member >= 0 && p->*member <= 0xFFFF) p->trap_page[p->*member >> 8] = 1;
}

void rom_patches_trap_bits(const RomPatches* p, uint8_t* bits)
{
    // Clears the rows of marked pages before any bit is set, since several addresses can share a
    // row. Rows of unmarked pages are left as they were, so `bits`, 8192 bytes long, means
    // something only for marked pages, and `rom_patches_finish` must have run first.
    for (int page = 0; page < 256; ++page)
        if (p->trap_page[page])
            for (int i = 0; i < 32; ++i) bits[page * 32 + i] = 0;
    for (int RomPatches::*member : ADDRESSES) {
        const int a = p->*member;
        // Address $1234 sets bit 4 of byte $246, which lies in the row of page $12 (bytes $240 to
        // $25F).
        if (a >= 0 && a <= 0xFFFF) bits[a >> 3] = static_cast<uint8_t>(bits[a >> 3] | 1u << (a & 7));
    }
}

int rom_patches_load_file(RomPatches* p, int* kbd_layout, uint8_t* rom, size_t rom_size,
                          const char* base_name, std::string* error)
{
    if (!p || !base_name) return 0;
    std::string path(base_name);
    for (char& c : path)
        if (c == '\\') c = '/';
    path += ".pch";
    std::vector<uint8_t> text;
    std::string why;
    int fault = FILE_FAULT_NONE;
    if (!file_read(path.c_str(), ROM_PATCH_FILE_MAX, &text, &why, &fault)) {
        // An absent file is no fault; one that is there but may not be read is named.
        if (error && (fault != FILE_FAULT_OPEN || file_exists(path.c_str()))) *error = why;
        return 0;
    }
    rom_patches_apply_text(p, kbd_layout, rom, rom_size, reinterpret_cast<const char*>(text.data()), text.size());
    rom_patches_finish(p);
    return 1;
}

uint32_t rom_crc32(const uint8_t* data, size_t n)
{
    // Starting from all ones and inverting at the end is part of the standard CRC-32; the text
    // "123456789" gives 0xCBF43926, and no bytes at all give 0.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = CRC_TABLE[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {

// The value of the file's "rom_crc32" line; -1 when it has none.
long long crc_line(const std::vector<uint8_t>& bytes)
{
    const char* s = reinterpret_cast<const char*>(bytes.data());
    const size_t n = bytes.size();
    const size_t key = std::char_traits<char>::length(CRC_KEY);
    for (size_t at = 0; at < n;) {
        size_t end = at;
        while (end < n && s[end] != '\n') ++end;
        size_t i = at;
        while (i < end && is_blank(s[i])) ++i;
        if (starts_with_nocase(s + i, end - i, CRC_KEY)) {
            i += key;
            while (i < end && is_blank(s[i])) ++i;
            if (i < end && s[i] == '=') {
                ++i;
                while (i < end && is_blank(s[i])) ++i;
                // Wider than 32 bits so that a CRC of FFFFFFFF comes back as 4294967295 and
                // differs from the -1 for no line.
                long long v = 0;
                int digits = 0;
                for (; i < end && hex_value(s[i]) >= 0 && digits < 8; ++i, ++digits) v = v * 16 + hex_value(s[i]);
                // With fewer than eight digits the line does not count and the search goes on;
                // digits after the eighth are ignored.
                if (digits == 8) return v;
            }
        }
        at = end + 1;
    }
    return -1;
}

} // namespace

std::string rom_patches_find_by_crc(uint32_t crc, const std::vector<std::string>& dirs)
{
    for (const std::string& dir : dirs) {
        std::error_code ec;
        std::vector<std::string> names;
        // A directory that cannot be opened sets `ec` and yields no names, so the search moves on
        // to the next one. An error part way ends the listing, but the names found so far are
        // still tried.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::filesystem::path& f = it->path();
            if (f.extension() == ".pch") names.push_back(f.string());
        }
        std::sort(names.begin(), names.end());   // the same file every time, whatever the directory order
        for (const std::string& name : names) {
            std::vector<uint8_t> text;
            if (!file_read(name.c_str(), ROM_PATCH_FILE_MAX, &text, nullptr)) continue;
            // A file without the line gives -1, which never equals the widened, non-negative
            // `crc`. Cutting the four characters of ".pch" leaves the base name that
            // `rom_patches_load_file` expects.
            if (crc_line(text) == static_cast<long long>(crc)) return name.substr(0, name.size() - 4);
        }
    }
    return "";
}
