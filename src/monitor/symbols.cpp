/*
 * Keeps tables of named addresses for the monitor and answers lookups by name or by address.
 * Tables are filled from symbol text, from binary records, from built-in rows or one symbol at a
 * time, and fill_symbol makes each stored name with its two shortened forms. Lookups ask
 * symbol_visible, which compares a symbol's flags with what the machine has mapped at that moment,
 * so the same query can give another answer after a bank switch. Tables are searched from the
 * user's own to the I/O names, and the first visible match wins. Built-in tables carry the
 * capacity FIXED_TABLE, which the changing functions respect.
 */
#include "monitor/symbols.h"

#include <cstring>
#include <strings.h>

#include "core/host_files.h"
#include "core/machine.h"
#include "monitor/monitor_state.h"

namespace {

struct IoEntry {
    uint16_t addr;
    uint16_t flags;
    const char* name;
};

// Address C000 stands here twice, for the ROM and for the overlay. Outside the Telestrat the flags
// leave just one of the two visible at a time, depending on sym_rom_mapped.
constexpr IoEntry IO_COMMON[] = {
    {0x0300, 0, "VIA_IORB"},  {0x0301, 0, "VIA_IORA"},  {0x0302, 0, "VIA_DDRB"},
    {0x0303, 0, "VIA_DDRA"},  {0x0304, 0, "VIA_T1C_L"}, {0x0305, 0, "VIA_T1C_H"},
    {0x0306, 0, "VIA_T1L_L"}, {0x0307, 0, "VIA_T1L_H"}, {0x0308, 0, "VIA_T2C_L"},
    {0x0309, 0, "VIA_T2C_H"}, {0x030A, 0, "VIA_SR"},    {0x030B, 0, "VIA_ACR"},
    {0x030C, 0, "VIA_PCR"},   {0x030D, 0, "VIA_IFR"},   {0x030E, 0, "VIA_IER"},
    {0x030F, 0, "VIA_IORA2"}, {0xC000, SYM_ROM, "ROMStart"}, {0xC000, SYM_OVERLAY, "Overlay"},
};

constexpr IoEntry IO_TELESTRAT[] = {
    {0x0300, 0, "VIA_IORB"},     {0x0301, 0, "VIA_IORA"},     {0x0302, 0, "VIA_DDRB"},
    {0x0303, 0, "VIA_DDRA"},     {0x0304, 0, "VIA_T1C_L"},    {0x0305, 0, "VIA_T1C_H"},
    {0x0306, 0, "VIA_T1L_L"},    {0x0307, 0, "VIA_T1L_H"},    {0x0308, 0, "VIA_T2C_L"},
    {0x0309, 0, "VIA_T2C_H"},    {0x030A, 0, "VIA_SR"},       {0x030B, 0, "VIA_ACR"},
    {0x030C, 0, "VIA_PCR"},      {0x030D, 0, "VIA_IFR"},      {0x030E, 0, "VIA_IER"},
    {0x030F, 0, "VIA_IORA2"},    {0x0310, 0, "WD17_COMMAND"}, {0x0311, 0, "WD17_TRACK"},
    {0x0312, 0, "WD17_SECTOR"},  {0x0313, 0, "WD17_DATA"},    {0x0314, 0, "MDSC_STATUS"},
    {0x0318, 0, "MDSC_DRQ"},     {0x031C, 0, "ACIA_DATA"},    {0x031D, 0, "ACIA_STATUS"},
    {0x031E, 0, "ACIA_COMMAND"}, {0x031F, 0, "ACIA_CONTROL"}, {0x0320, 0, "VIA2_IORB"},
    {0x0321, 0, "VIA2_IORA"},    {0x0322, 0, "VIA2_DDRB"},    {0x0323, 0, "VIA2_DDRA"},
    {0x0324, 0, "VIA2_T1C_L"},   {0x0325, 0, "VIA2_T1C_H"},   {0x0326, 0, "VIA2_T1L_L"},
    {0x0327, 0, "VIA2_T1L_H"},   {0x0328, 0, "VIA2_T2C_L"},   {0x0329, 0, "VIA2_T2C_H"},
    {0x032A, 0, "VIA2_SR"},      {0x032B, 0, "VIA2_ACR"},     {0x032C, 0, "VIA2_PCR"},
    {0x032D, 0, "VIA2_IFR"},     {0x032E, 0, "VIA2_IER"},     {0x032F, 0, "VIA2_IORA2"},
    {0xC000, 0, "BankedArea"},
};

// name needs no terminating zero, since len bounds the copy. A name too long for a shortened field
// keeps its first 10 or 7 characters and gets an ellipsis: "screen_buffer_start" turns into
// "screen_buf" and "screen_" with the mark behind. The literal positions must stay in step with
// SYM_SHORT_SIZE and SYM_TINY_SIZE.
void fill_symbol(Symbol* s, uint16_t addr, uint16_t flags, const char* name, size_t len)
{
    if (len > static_cast<size_t>(SYM_NAME_MAX)) len = SYM_NAME_MAX;
    s->addr = addr;
    s->flags = flags;
    memcpy(s->name, name, len);
    s->name[len] = 0;
    if (len < static_cast<size_t>(SYM_SHORT_SIZE)) {
        memcpy(s->short_name, s->name, len + 1);
    } else {
        memcpy(s->short_name, s->name, 10);
        s->short_name[10] = SYM_ELLIPSIS;
        s->short_name[11] = 0;
    }
    if (len < static_cast<size_t>(SYM_TINY_SIZE)) {
        memcpy(s->tiny_name, s->name, len + 1);
    } else {
        memcpy(s->tiny_name, s->name, 7);
        s->tiny_name[7] = SYM_ELLIPSIS;
        s->tiny_name[8] = 0;
    }
}

template <size_t N>
SymbolTable make_fixed(const IoEntry (&rows)[N])
{
    SymbolTable t;
    t.entries.resize(N);
    for (size_t i = 0; i < N; ++i) fill_symbol(&t.entries[i], rows[i].addr, rows[i].flags, rows[i].name, strlen(rows[i].name));
    t.count = N;
    // Marks the table as read-only: adding, setting, removing, clearing and destroying check for
    // this value and change nothing.
    t.capacity = FIXED_TABLE;
    return t;
}

int is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
int is_ident(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
int is_blank(char c) { return c == ' ' || c == '\t'; }
int is_space(char c) { return is_blank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A Telestrat name "t<d>_..." picks bank d; -1 otherwise.
int bank_of_name(const char* name)
{
    // Each test runs only if the one before held, so a short name is not read past its zero:
    // "t3_main" gives 3, "t3" gives -1.
    if ((name[0] == 't' || name[0] == 'T') && name[1] >= '0' && name[1] <= '7' && name[2] == '_') return name[1] - '0';
    return -1;
}

uint16_t auto_flags(const Machine* m, uint16_t addr, const char* name)
{
    if (addr < 0xC000) return 0;
    if (m && m->type == MACH_TELESTRAT) {
        const int b = bank_of_name(name);
        return b >= 0 ? static_cast<uint16_t>(SYM_BANK0 << b) : 0x0FF0;
    }
    // A loaded name at C000 or above counts as overlay here, so it stays hidden while the ROM is
    // mapped; symbol_set, by contrast, goes by the mapping of the moment.
    return SYM_OVERLAY;
}

// One line of a symbol file (no line end). Returns 1 with the address and name when accepted.
int parse_symbol_line(const char* line, size_t n, uint16_t* addr, const char** name, size_t* name_len)
{
    // "al", blank, up to six hex digits, blank, ".", name up to white space.
    if (n >= 3 && line[0] == 'a' && line[1] == 'l' && is_blank(line[2])) {
        size_t p = 3;
        unsigned long v = 0;
        int digits = 0;
        while (p < n && digits < 6 && hex_digit(line[p]) >= 0) v = v * 16 + hex_digit(line[p++]), ++digits;
        // A seventh hex digit fails the blank test and the line is refused. Of six digits the low
        // 16 bits count: "al 01C000 .start" gives C000.
        if (digits && p < n && is_blank(line[p]) && p + 1 < n && line[p + 1] == '.') {
            p += 2;
            const size_t start = p;
            while (p < n && !is_space(line[p]) && line[p]) ++p;
            if (p > start) {
                *addr = static_cast<uint16_t>(v & 0xFFFF);
                *name = line + start;
                *name_len = p - start;
                return 1;
            }
        }
        return 0;
    }
    // Exactly four hex digits, one blank, an identifier.
    if (n >= 6 && hex_digit(line[0]) >= 0 && hex_digit(line[1]) >= 0 && hex_digit(line[2]) >= 0 &&
        hex_digit(line[3]) >= 0 && line[4] == ' ' && is_ident_start(line[5])) {
        size_t p = 5;
        while (p < n && is_ident(line[p])) ++p;
        *addr = static_cast<uint16_t>(hex_digit(line[0]) << 12 | hex_digit(line[1]) << 8 |
                                      hex_digit(line[2]) << 4 | hex_digit(line[3]));
        *name = line + 5;
        *name_len = p - 5;
        return 1;
    }
    // xa65's label list: identifier, ",", blanks, "0x" and hex digits, ... .
    if (n && is_ident_start(line[0])) {
        size_t p = 0;
        while (p < n && is_ident(line[p])) ++p;
        const size_t len = p;
        if (p < n && line[p] == ',') {
            ++p;
            while (p < n && is_blank(line[p])) ++p;
            if (p + 2 < n && line[p] == '0' && (line[p + 1] == 'x' || line[p + 1] == 'X') && hex_digit(line[p + 2]) >= 0) {
                p += 2;
                // Masked to 24 bits at each digit, so a long run cannot overflow; the low 16 bits
                // become the address, and 0x01C000 gives C000.
                unsigned long v = 0;
                while (p < n && hex_digit(line[p]) >= 0) v = ((v << 4) | hex_digit(line[p++])) & 0xFFFFFF;
                // The number must end at a comma, white space or the line's end: "start,0x12G" is
                // refused, not read as 12.
                if (p == n || line[p] == ',' || is_space(line[p])) {
                    *addr = static_cast<uint16_t>(v & 0xFFFF);
                    *name = line;
                    *name_len = len;
                    return 1;
                }
            }
        }
    }
    return 0;
}

void console_line(MonitorState* ms, int row, const char* fmt, const char* path)
{
    (void)row;   // both rows are lines of the console's text; the screen places them
    if (ms) mon_printf(ms, fmt, path);
}

} // namespace

const SymbolTable* sym_io_common()
{
    static const SymbolTable t = make_fixed(IO_COMMON);
    return &t;
}

const SymbolTable* sym_io_telestrat()
{
    static const SymbolTable t = make_fixed(IO_TELESTRAT);
    return &t;
}

int sym_rom_mapped(const Machine* m)
{
    if (m->romdis) return 0;
    if (m->drive_type == DRV_JASMIN && m->disk.overlay) return 0;
    return 1;
}

// Decides whether a symbol applies to what is mapped now. On a Telestrat addresses below C000
// always show, and those from C000 up need the flag bit of the current bank, SYM_BANK0 shifted by
// 3 for bank 3. On the other machines a flag can only hide a symbol, so one without flags is
// visible under any mapping.
int symbol_visible(const Machine* m, const Symbol* s)
{
    if (m->type == MACH_TELESTRAT) {
        if (s->addr < 0xC000) return 1;
        return (s->flags & (SYM_BANK0 << (m->tele_bank & 7))) != 0;
    }
    if ((s->flags & SYM_MDISC) && !(m->drive_type == DRV_MICRODISC && m->disk.eprom)) return 0;
    if ((s->flags & SYM_JASMIN) && m->drive_type != DRV_JASMIN) return 0;
    const int mapped = sym_rom_mapped(m);
    if (!mapped && (s->flags & SYM_ROM)) return 0;
    if (mapped && (s->flags & SYM_OVERLAY)) return 0;
    return 1;
}

int sym_name_equal(const char* a, const char* b, int case_sensitive)
{
    return case_sensitive ? strcmp(a, b) == 0 : strcasecmp(a, b) == 0;
}

// Searches in table order and skips hidden symbols, so of two equal names the first visible one
// wins. The result points into the table's own storage and must not be kept over an add, which may
// move the storage, or a removal, which shifts entries.
const Symbol* symbol_find_by_name(const SymbolTable* t, const Machine* m, const char* name,
                                  int case_sensitive, int* index)
{
    if (index) *index = -1;
    if (!t) return nullptr;
    for (uint32_t i = 0; i < t->count; ++i) {
        const Symbol* s = &t->entries[i];
        if (symbol_visible(m, s) && sym_name_equal(s->name, name, case_sensitive)) {
            if (index) *index = static_cast<int>(i);
            return s;
        }
    }
    return nullptr;
}

const Symbol* symbol_find_by_addr(const SymbolTable* t, const Machine* m, uint16_t addr)
{
    if (!t) return nullptr;
    for (uint32_t i = 0; i < t->count; ++i) {
        const Symbol* s = &t->entries[i];
        if (s->addr == addr && symbol_visible(m, s)) return s;
    }
    return nullptr;
}

// The order sets precedence: a user symbol hides a ROM, disk or I/O name at the same address. On a
// Telestrat the table of the mapped bank is asked as well; a null disk or I/O table counts as
// empty.
const Symbol* symbol_for_addr(const MonitorState* ms, const Machine* m, uint16_t addr)
{
    const Symbol* s = symbol_find_by_addr(&ms->user_symbols, m, addr);
    if (!s) s = symbol_find_by_addr(&ms->rom_symbols, m, addr);
    if (!s && m->type == MACH_TELESTRAT) s = symbol_find_by_addr(&ms->bank_symbols[m->tele_bank & 7], m, addr);
    if (!s) s = symbol_find_by_addr(ms->disk_rom_symbols, m, addr);
    if (!s) s = symbol_find_by_addr(ms->io_symbols, m, addr);
    return s;
}

const Symbol* symbol_for_name(const MonitorState* ms, const Machine* m, const char* name)
{
    const int cs = ms->symbols_case_sensitive;
    const Symbol* s = symbol_find_by_name(&ms->user_symbols, m, name, cs, nullptr);
    if (!s) s = symbol_find_by_name(&ms->rom_symbols, m, name, cs, nullptr);
    if (!s && m->type == MACH_TELESTRAT) s = symbol_find_by_name(&ms->bank_symbols[m->tele_bank & 7], m, name, cs, nullptr);
    if (!s) s = symbol_find_by_name(ms->disk_rom_symbols, m, name, cs, nullptr);
    if (!s) s = symbol_find_by_name(ms->io_symbols, m, name, cs, nullptr);
    return s;
}

// Appends without looking for a duplicate and returns 0 for a fixed or full table. count is the
// number of symbols in use, while entries is sized to capacity, so slots from count on hold no
// valid symbol.
int symbol_add(SymbolTable* t, uint16_t addr, uint16_t flags, const char* name, Symbol** entry)
{
    if (t->capacity == FIXED_TABLE) return 0;
    if (t->count >= t->capacity) {
        if (t->capacity >= SYM_MAX_ENTRIES) return 0;
        t->capacity += SYM_GROW;
        t->entries.resize(t->capacity);
    }
    Symbol* s = &t->entries[t->count++];
    fill_symbol(s, addr, flags, name, strnlen(name, SYM_NAME_MAX + 1));
    if (entry) *entry = s;
    return 1;
}

// Adds a symbol or moves the one of that name. Just the leading identifier characters of text are
// used; null means there were none, or the table is fixed or full.
Symbol* symbol_set(SymbolTable* t, const Machine* m, int case_sensitive, const char* text, uint16_t addr)
{
    char name[SYM_NAME_MAX + 1];
    size_t len = 0;
    while (is_ident(text[len]) && len < static_cast<size_t>(SYM_NAME_MAX)) name[len] = text[len], ++len;
    name[len] = 0;
    if (!len || t->capacity == FIXED_TABLE) return nullptr;
    uint16_t flags = 0;
    if (addr >= 0xC000) {
        if (m->type == MACH_TELESTRAT) {
            const int b = bank_of_name(name);
            // The name's own bank prefix outranks the mapped bank: "t5_init" set while bank 2 is
            // mapped belongs to bank 5, "init" to bank 2.
            flags = static_cast<uint16_t>(SYM_BANK0 << (b >= 0 ? b : (m->tele_bank & 7)));
        } else {
            flags = sym_rom_mapped(m) ? SYM_ROM : SYM_OVERLAY;
        }
    }
    // Visibility is not asked here, so a symbol hidden by the mapping is moved to the new address
    // instead of getting a twin. It keeps the spelling it was first given.
    for (uint32_t i = 0; i < t->count; ++i) {
        Symbol* s = &t->entries[i];
        if (sym_name_equal(s->name, name, case_sensitive)) {
            s->addr = addr;
            s->flags = flags;
            return s;
        }
    }
    Symbol* s = nullptr;
    return symbol_add(t, addr, flags, name, &s) ? s : nullptr;
}

void symbol_remove(SymbolTable* t, uint32_t index)
{
    if (t->capacity == FIXED_TABLE || index >= t->count) return;
    // Shifting the later entries down one place keeps their order, which decides among several
    // matches.
    for (uint32_t i = index; i + 1 < t->count; ++i) t->entries[i] = t->entries[i + 1];
    --t->count;
}

void sym_clear(SymbolTable* t)
{
    // The storage and capacity stay for reuse; symbols_destroy is what gives them up.
    if (t->capacity != FIXED_TABLE) t->count = 0;
}

void symbols_destroy(SymbolTable* t)
{
    if (t->capacity == FIXED_TABLE) return;
    t->entries.clear();
    t->entries.shrink_to_fit();
    t->count = 0;
    t->capacity = 0;
}

int sym_load_text(SymbolTable* t, const Machine* m, const char* data, size_t n, uint16_t flags)
{
    constexpr size_t FILE_LINE_MAX = 255;
    sym_clear(t);
    int accepted = 0;
    size_t p = 0;
    while (p < n) {
        // A line ends at a line feed or after 255 characters; the rest is a line of its own.
        size_t end = p;
        while (end < n && end - p < FILE_LINE_MAX && data[end] != '\n') ++end;
        size_t len = end - p;
        if (len && data[p + len - 1] == '\r') --len;
        uint16_t addr = 0;
        const char* name = nullptr;
        size_t name_len = 0;
        if (parse_symbol_line(data + p, len, &addr, &name, &name_len)) {
            // name points into the file's data, where no zero follows it, so symbol_add gets a
            // terminated copy.
            char buf[SYM_NAME_MAX + 1];
            if (name_len > static_cast<size_t>(SYM_NAME_MAX)) name_len = SYM_NAME_MAX;
            memcpy(buf, name, name_len);
            buf[name_len] = 0;
            // A name with a zero byte inside ends there; an empty one is no symbol.
            if (buf[0]) {
                const uint16_t f = flags == SYM_AUTO ? auto_flags(m, addr, buf) : flags;
                accepted += symbol_add(t, addr, f, buf, nullptr);
            }
        }
        // Steps over a line feed but not over a cut at 255 characters, so a 300-character line is
        // parsed as pieces of 255 and 45. Either way p advances, and the loop ends.
        p = end < n && data[end] == '\n' ? end + 1 : end;
    }
    return accepted;
}

// Returns 0 when the file could not be read, with the table untouched, and 1 otherwise, even if
// the table filled up. Messages go to the console if report is set and ms is not null; why, if
// given, gets the reason and is empty after a plain success.
int symbols_load(SymbolTable* t, MonitorState* ms, const Machine* m, const char* path,
                 uint16_t flags, int row, int report, std::string* why)
{
    std::vector<uint8_t> bytes;
    std::string error;
    int fault = FILE_FAULT_NONE;
    if (why) why->clear();
    if (!file_read(path, SYM_FILE_LIMIT, &bytes, &error, &fault)) {
        if (fault == FILE_FAULT_SIZE) {
            error = std::string("'") + path + "' is over the limit of " + std::to_string(SYM_FILE_LIMIT >> 20) +
                    " MB for a symbols file";
            if (report) console_line(ms, row, "%s", error.c_str());
        } else if (report) {
            console_line(ms, row, "Unable to open '%s'", path);
        }
        if (why) *why = error;
        return 0;
    }
    sym_load_text(t, m, reinterpret_cast<const char*>(bytes.data()), bytes.size(), flags);
    if (t->count >= SYM_MAX_ENTRIES) {
        const std::string full = std::string("'") + path + "' is over the limit of " + std::to_string(SYM_MAX_ENTRIES) +
                                 " symbols: the rest were not loaded";
        if (report) console_line(ms, row, "%s", full.c_str());
        if (why) *why = full;
        return 1;
    }
    if (report) console_line(ms, row, "Symbols loaded from '%s'", path);
    return 1;
}

// Each record is a 4-byte length, that many name bytes, a 2-byte address and 2-byte flags, high
// byte first: 00 00 00 03, "foo", C0 00, 00 00 is foo at C000. A record that is cut short returns
// 0, and those before it stay in the table.
int symbols_from_block(SymbolTable* t, const uint8_t* bytes, size_t length)
{
    sym_clear(t);
    size_t p = 0;
    while (p < length) {
        if (length - p < 4) return 0;
        const uint32_t len = uint32_t(bytes[p]) << 24 | uint32_t(bytes[p + 1]) << 16 | uint32_t(bytes[p + 2]) << 8 | bytes[p + 3];
        p += 4;
        // Comparing len with the bytes left first keeps the second subtraction from wrapping below
        // zero.
        if (len > length - p || length - p - len < 4) return 0;
        char name[SYM_NAME_MAX + 1];
        const size_t keep = len < static_cast<uint32_t>(SYM_NAME_MAX) ? len : SYM_NAME_MAX;
        memcpy(name, bytes + p, keep);
        name[keep] = 0;
        // Skips the full length even if the kept name was cut, so the address is read from the
        // right place.
        p += len;
        const uint16_t addr = static_cast<uint16_t>(bytes[p] << 8 | bytes[p + 1]);
        const uint16_t flags = static_cast<uint16_t>(bytes[p + 2] << 8 | bytes[p + 3]);
        p += 4;
        symbol_add(t, addr, flags, name, nullptr);
    }
    return 1;
}

// Writes each symbol in use, hidden ones too, in the form "C000 start", which parse_symbol_line
// reads. The flags are not written; a later load works them out anew or takes those its caller
// gives.
std::string sym_export_text(const SymbolTable* t)
{
    std::string out;
    char buf[8];
    for (uint32_t i = 0; i < t->count; ++i) {
        snprintf(buf, sizeof buf, "%04X ", t->entries[i].addr);
        out += buf;
        out += t->entries[i].name;
        out += '\n';
    }
    return out;
}
