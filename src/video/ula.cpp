// The ULA video generator: serial-attribute decoding into the indexed frame buffer.
#include "video/ula.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "core/machine.h"

const uint32_t ORIC_PALETTE[8] = {
    0x000000, // black
    0xFF0000, // red
    0x00FF00, // green
    0xFFFF00, // yellow
    0x0000FF, // blue
    0xFF00FF, // magenta
    0x00FFFF, // cyan
    0xFFFFFF, // white
};

namespace {

constexpr std::array<uint8_t, ULA_PATTERN_BYTES> build_pattern_table()
{
    std::array<uint8_t, ULA_PATTERN_BYTES> t{};
    for (int f = 0; f < 8; ++f)
        for (int b = 0; b < 8; ++b)
            for (int p = 0; p < 64; ++p) {
                const int at = ((f * 8 + b) * 64 + p) * 8;
                for (int k = 0; k < 6; ++k)
                    t[at + k] = static_cast<uint8_t>((p >> (5 - k)) & 1 ? f : b);
            }
    return t;
}

// Line and frame geometry of the two frame rates, and of a freshly set-up machine.
constexpr int LINES_50HZ = 312, FIRST_50HZ = 44;
constexpr int LINES_60HZ = 264, FIRST_60HZ = 20;
constexpr int LINES_SETUP = 312, FIRST_SETUP = 65;
constexpr int CYCLES_PER_LINE = 64;
constexpr int VSYNC_CYCLES = 272;
constexpr int HIRES_ROWS = 200;  // rows 0-199 follow the video mode, the rest are always text
constexpr int ALT_CHARSET = 0x400;
constexpr int CELL_BYTES = 6;

constexpr int colour_block(int fg, int bg) { return ((fg & 7) * 8 + (bg & 7)) * 64 * 8; }

// Video addresses wrap inside the main RAM: 16 KB on the Oric-1 16K, 64 KB otherwise, and never
// beyond the memory actually allocated. 0 when there is nothing to read.
unsigned ram_limit(const Machine* m)
{
    if (!m->mem || m->mem_size <= 0) return 0;
    unsigned limit = m->type == MACH_ORIC1_16K ? 0x4000u : 0x10000u;
    while (limit > static_cast<unsigned>(m->mem_size)) limit >>= 1;
    return limit;
}

void set_colour_blocks(UlaState& u)
{
    u.normal_block = colour_block(u.ink, u.paper);
    u.inverse_block = colour_block(u.ink ^ 7, u.paper ^ 7);
}

void update_addresses(UlaState& u)
{
    if (u.video_mode & 4) {
        u.screen_addr = u.hires_screen_addr;
        u.charset_base = u.hires_charset_addr;
    } else {
        u.screen_addr = u.text_screen_addr;
        u.charset_base = u.text_charset_addr;
    }
    u.charset_ptr = static_cast<uint16_t>(u.charset_base + ((u.text_attr & 1) ? ALT_CHARSET : 0));
}

inline void apply_attribute(UlaState& u, uint8_t byte, int row)
{
    switch ((byte >> 3) & 3) {
    case 0:
        u.ink = byte & 7;
        set_colour_blocks(u);
        break;
    case 1:
        u.text_attr = byte & 7;
        u.blink_mask = (byte & 4) ? 0 : 63;
        u.charset_ptr = static_cast<uint16_t>(u.charset_base + ((byte & 1) ? ALT_CHARSET : 0));
        u.char_row = ((byte & 2) ? (row >> 1) : row) & 7;
        break;
    case 2:
        u.paper = byte & 7;
        set_colour_blocks(u);
        break;
    default:
        u.video_mode = byte & 7;
        update_addresses(u);
        break;
    }
}

// Address of the first byte of row r in the current layout.
inline unsigned row_source(const UlaState& u, int r, bool hires)
{
    if (r >= HIRES_ROWS) return u.text_screen_addr + (r / 8) * ULA_CELLS;
    return hires ? u.screen_addr + r * ULA_CELLS : u.screen_addr + (r / 8) * ULA_CELLS;
}

// A cell is six pixels: compared as a 32-bit and a 16-bit word, copied as three 16-bit words.
inline bool same_cell(const uint8_t* a, const uint8_t* b)
{
    uint32_t a4, b4;
    uint16_t a2, b2;
    std::memcpy(&a4, a, 4);
    std::memcpy(&b4, b, 4);
    std::memcpy(&a2, a + 4, 2);
    std::memcpy(&b2, b + 4, 2);
    return a4 == b4 && a2 == b2;
}

inline void copy_cell(uint8_t* out, const uint8_t* cell)
{
    uint16_t w[3];
    std::memcpy(w, cell, CELL_BYTES);
    std::memcpy(out, w, CELL_BYTES);
}

// Every row starts in white ink on black paper, plain text, the standard character set.
inline void start_row(UlaState& u, int r)
{
    u.ink = 7;
    u.paper = 0;
    u.text_attr = 0;
    u.charset_ptr = u.charset_base;
    u.blink_mask = 63;
    u.char_row = r & 7;
    set_colour_blocks(u);
}

// Decodes row r (0-223) into the frame buffer. With `compare` the cells are compared with what
// the row holds and the row's flag is set at the first difference; otherwise they are copied.
// Returns 1 when every byte of the row was read from where the row started (no attribute
// changed the layout within it).
bool decode_row(Machine* m, int r, bool compare)
{
    UlaState& u = m->ula;
    const unsigned limit = ram_limit(m);
    if (!u.frame_buffer || limit == 0) return false;
    const unsigned wrap = limit - 1;
    const uint8_t* ram = m->mem;

    start_row(u, r);

    const bool mode_follows = r < HIRES_ROWS;
    bool hires = mode_follows && (u.video_mode & 4);
    unsigned src = row_source(u, r, hires);
    const unsigned first_src = src;
    bool moved = false;
    int mask = 63;
    uint8_t* out = u.frame_buffer + r * ULA_WIDTH;
    const uint8_t* table = pattern_table.data();
    // Local copies of the attribute state: the frame-buffer stores could alias the record, so
    // the loop would otherwise reload it for every cell.
    unsigned glyphs = u.charset_ptr + static_cast<unsigned>(u.char_row);
    const uint8_t* normal = table + u.normal_block;
    const uint8_t* inverse = table + u.inverse_block;

    // The pixels of cell col, as a pointer into the pattern table (eight bytes, six used).
    auto cell_at = [&](int col) {
        const uint8_t byte = ram[(src + col) & wrap];
        int pattern;
        if (byte & 0x60) {
            if (hires)
                pattern = byte & mask;
            else
                pattern = ram[(glyphs + (byte & 0x7F) * 8) & wrap] & mask;
        } else {
            apply_attribute(u, byte, r);
            pattern = 0;
            if (mode_follows) {
                hires = u.video_mode & 4;
                src = row_source(u, r, hires);
                moved |= src != first_src;
            }
            mask = (u.frame_count & 16) ? 63 : u.blink_mask;
            glyphs = u.charset_ptr + static_cast<unsigned>(u.char_row);
            normal = table + u.normal_block;
            inverse = table + u.inverse_block;
        }
        return ((byte & 0x80) ? inverse : normal) + pattern * 8;
    };

    // While comparing, cells are compared and copied six bytes at a time. Once the row is known
    // to differ, each cell but the last is stored as one 64-bit word of the padded table entry:
    // its two spare bytes land on the next cell's first pixels, which that cell then overwrites.
    for (int col = 0; col < ULA_CELLS - 1; ++col, out += CELL_BYTES) {
        const uint8_t* cell = cell_at(col);
        if (compare) {
            if (!same_cell(out, cell)) {
                u.row_dirty[r] = 1;
                compare = false;
            }
            copy_cell(out, cell);
        } else {
            std::memcpy(out, cell, 8);
        }
    }
    // The last cell ends the row: exactly six bytes, so that the next row is left untouched.
    const uint8_t* cell = cell_at(ULA_CELLS - 1);
    if (compare && !same_cell(out, cell)) u.row_dirty[r] = 1;
    copy_cell(out, cell);
    return !moved;
}

// Row r's serial attributes alone, with the same effect on the mode state as decode_row, and
// the same result.
bool scan_row_attributes(Machine* m, int r)
{
    UlaState& u = m->ula;
    const unsigned limit = ram_limit(m);
    if (!u.frame_buffer || limit == 0) return false;
    const unsigned wrap = limit - 1;
    const uint8_t* ram = m->mem;

    start_row(u, r);

    const bool mode_follows = r < HIRES_ROWS;
    unsigned src = row_source(u, r, mode_follows && (u.video_mode & 4));
    const unsigned first_src = src;
    bool moved = false;
    // Eight bytes at a time while none of them is an attribute (bits 6 and 5 both clear): with
    // bit 5 shifted onto bit 6, every byte of a word of characters or patterns has bit 6 set.
    constexpr uint64_t BIT6 = 0x4040404040404040u;
    int col = 0;
    while (col < ULA_CELLS) {
        const unsigned at = src + static_cast<unsigned>(col);
        if (col + 8 <= ULA_CELLS && at + 8 <= limit) {
            uint64_t w;
            std::memcpy(&w, ram + at, 8);
            if (((w | w << 1) & BIT6) == BIT6) {
                col += 8;
                continue;
            }
        }
        const uint8_t byte = ram[at & wrap];
        ++col;
        if (byte & 0x60) continue;
        apply_attribute(u, byte, r);
        if (mode_follows) {
            src = row_source(u, r, u.video_mode & 4);
            moved |= src != first_src;
        }
    }
    return !moved;
}

void forget_rows(UlaState& u)
{
    for (UlaRowMemo& memo : u.row_memo) memo.valid = 0;
    for (UlaRowAttrMemo& memo : u.attr_memo) memo.valid = 0;
}

// A row is decoded from the video memory, the mode state it starts with and the blink phase
// only: when none of them changed since it was last decoded, its pixels and the state it
// leaves are those of that decoding. The state is the block of UlaState from video_mode on,
// laid out as UlaRowEnd, and copied as one.
constexpr size_t STATE_AT = offsetof(UlaState, video_mode);
static_assert(offsetof(UlaState, screen_addr) - STATE_AT == offsetof(UlaRowEnd, screen_addr));
static_assert(offsetof(UlaState, charset_base) - STATE_AT == offsetof(UlaRowEnd, charset_base));
static_assert(offsetof(UlaState, charset_ptr) - STATE_AT == offsetof(UlaRowEnd, charset_ptr));
static_assert(offsetof(UlaState, ink) - STATE_AT == offsetof(UlaRowEnd, ink));
static_assert(offsetof(UlaState, paper) - STATE_AT == offsetof(UlaRowEnd, paper));
static_assert(offsetof(UlaState, text_attr) - STATE_AT == offsetof(UlaRowEnd, text_attr));
static_assert(offsetof(UlaState, blink_mask) - STATE_AT == offsetof(UlaRowEnd, blink_mask));
static_assert(offsetof(UlaState, char_row) - STATE_AT == offsetof(UlaRowEnd, char_row));
static_assert(offsetof(UlaState, normal_block) - STATE_AT == offsetof(UlaRowEnd, normal_block));
static_assert(offsetof(UlaState, inverse_block) - STATE_AT == offsetof(UlaRowEnd, inverse_block));
static_assert(offsetof(UlaState, inverse_block) - STATE_AT + sizeof(int) == sizeof(UlaRowEnd));
static_assert(sizeof(UlaRowStart) <= offsetof(UlaRowEnd, charset_ptr));

static_assert(sizeof(UlaRowEnd) % 8 == 0);

// Eight bytes at a time: a plain memcpy of the block may become a string instruction.
inline void copy_state(unsigned char* to, const unsigned char* from)
{
    for (size_t i = 0; i < sizeof(UlaRowEnd); i += 8) {
        uint64_t w;
        std::memcpy(&w, from + i, 8);
        std::memcpy(to + i, &w, 8);
    }
}

inline void restore_end_state(UlaState& u, const UlaRowEnd& end)
{
    copy_state(reinterpret_cast<unsigned char*>(&u) + STATE_AT, reinterpret_cast<const unsigned char*>(&end));
}

inline void save_end_state(const UlaState& u, UlaRowEnd& end)
{
    copy_state(reinterpret_cast<unsigned char*>(&end), reinterpret_cast<const unsigned char*>(&u) + STATE_AT);
}

// The mode state the next row starts from.
inline UlaRowStart row_start(const UlaState& u)
{
    UlaRowStart start;
    std::memcpy(&start, reinterpret_cast<const unsigned char*>(&u) + STATE_AT, sizeof start);
    return start;
}

// Whether row r reads its bytes in text layout in mode `video_mode`: every row of a character
// line then reads the same 40 bytes (in hires layout each row has its own).
inline bool text_layout(int r, int video_mode) { return r >= HIRES_ROWS || !(video_mode & 4); }

// The memo of row r's character line, when the row reads its bytes in text layout; its own
// otherwise.
inline int line_slot(int r, int video_mode) { return text_layout(r, video_mode) ? r & ~7 : r; }

// The pattern row that row r's last text attribute (or its start) leaves.
inline int end_char_row(int r, int text_attr) { return ((text_attr & 2) ? r >> 1 : r) & 7; }

// Where the attributes of row r, read from one place (plain) or not, are remembered: a plain
// row in text layout in the memo of its character line, unless that memo holds a row of the
// line entered in another mode state (a mode attribute in every row of the line changes the
// state from one row to the next), so that such rows do not take the memo from each other.
inline int attr_slot(const UlaState& u, int r, UlaRowStart start, int video_mode, bool plain)
{
    const int line = line_slot(r, video_mode);
    if (!plain || line == r) return r;
    const UlaRowAttrMemo& held = u.attr_memo[line];
    return !held.valid || held.start == start ? line : r;
}

// The attributes of row r just decoded or scanned, which started from `start` in mode
// `video_mode` and read 40 bytes from src (`bytes`, when plain), are remembered for the frames
// without pixels.
void remember_attributes(UlaState& u, int r, uint32_t writes, UlaRowStart start, int video_mode, bool plain,
                         unsigned src, const uint8_t* bytes)
{
    const int slot = attr_slot(u, r, start, video_mode, plain);
    UlaRowAttrMemo& memo = u.attr_memo[slot];
    memo.video_writes = writes;
    memo.start = start;
    memo.plain = plain ? 1 : 0;
    memo.src_addr = static_cast<uint16_t>(src);
    if (plain) std::memcpy(memo.src, bytes, ULA_CELLS);
    memo.valid = 1;
    save_end_state(u, memo.end);
    memo.end.char_row = end_char_row(slot, u.text_attr);
}

// Nothing was read for row r (no frame buffer or no RAM): no memo may stand for it.
void forget_attributes(UlaState& u, int r, int video_mode)
{
    u.attr_memo[r].valid = 0;
    u.attr_memo[line_slot(r, video_mode)].valid = 0;
}

// Where row r's 40 bytes start in the current layout, wrapped inside the RAM.
unsigned wrapped_row_source(const UlaState& u, int r, unsigned limit)
{
    const bool hires = r < HIRES_ROWS && (u.video_mode & 4);
    return limit ? row_source(u, r, hires) & (limit - 1) : 0;
}

// The 40 bytes of a row against those a memo kept: five 64-bit words, no call.
inline bool same_bytes(const uint8_t* a, const uint8_t* b)
{
    uint64_t diff = 0;
    for (int i = 0; i < ULA_CELLS; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        diff |= x ^ y;
    }
    return diff == 0;
}

// The memo's bytes, read from one place, are still those there. (Its place lay inside the RAM
// when it was taken; the bound keeps the read inside even so.)
template <class Memo> inline bool same_source(const Machine* m, const Memo& memo)
{
    return memo.plain && static_cast<int>(memo.src_addr) + ULA_CELLS <= m->mem_size &&
           same_bytes(m->mem + memo.src_addr, memo.src);
}

// The state row r leaves, from the memo of its character line or its own.
inline void restore_attributes(UlaState& u, int r, const UlaRowAttrMemo& memo)
{
    restore_end_state(u, memo.end);
    u.char_row = end_char_row(r, memo.end.text_attr);
}

// The row functions below return 0, what ula_raster_line returns for a line inside the picture,
// so that each can end in a jump to the next.

// Row r scanned for its attributes and remembered.
[[gnu::noinline]] int scan_attributes(Machine* m, int r)
{
    UlaState& u = m->ula;
    const unsigned limit = ram_limit(m);
    const UlaRowStart start = row_start(u);
    const int video_mode = u.video_mode;
    const unsigned src = wrapped_row_source(u, r, limit);
    const bool plain = scan_row_attributes(m, r) && src + ULA_CELLS <= limit;
    if (u.frame_buffer && limit)
        remember_attributes(u, r, m->cpu.marked_writes, start, video_mode, plain, src, m->mem + src);
    else
        forget_attributes(u, r, video_mode);
    return 0;
}

// Row r's attributes when no memo of its character line applies: its own memo, unchanged
// since or compared with what it was read from; or the row scanned again.
[[gnu::noinline]] int attributes_afresh(Machine* m, int r)
{
    UlaState& u = m->ula;
    if (!u.memo_off && line_slot(r, u.video_mode) != r) {
        UlaRowAttrMemo& own = u.attr_memo[r];
        if (own.valid && own.start == row_start(u) &&
            (own.video_writes == m->cpu.marked_writes || same_source(m, own))) {
            own.video_writes = m->cpu.marked_writes;
            restore_attributes(u, r, own);
            return 0;
        }
    }
    return scan_attributes(m, r);
}

// Row r's attributes from `memo`, the memo of its character line (its own in hires layout)
// taken with the mode state the row starts from, when the picture's memory was written since:
// the memo holds if the bytes it was read from are the same.
[[gnu::noinline]] int attributes_recheck(Machine* m, int r, UlaRowAttrMemo& memo)
{
    if (!same_source(m, memo)) return attributes_afresh(m, r);
    memo.video_writes = m->cpu.marked_writes;
    restore_attributes(m->ula, r, memo);
    return 0;
}

// Row r's pixels and attributes when its memo could not be taken without a look at the memory:
// compared with what they were decoded from, or decoded again and remembered.
[[gnu::noinline]] int row_afresh(Machine* m, int r)
{
    UlaState& u = m->ula;
    UlaRowMemo& memo = u.row_memo[r];
    const uint32_t writes = m->cpu.marked_writes;
    const unsigned limit = ram_limit(m);
    const uint8_t blink = (u.frame_count & 16) ? 1 : 0;
    const UlaRowStart start = row_start(u);
    // For a row read from one place: nothing of the character sets written, and the same 40
    // bytes there.
    if (memo.valid && !u.memo_off && memo.start == start && memo.blink == blink &&
        memo.glyph_writes == m->cpu.marked_glyph_writes && same_source(m, memo)) {
        memo.video_writes = writes;
        restore_end_state(u, memo.end);
        return 0;
    }
    const unsigned src = wrapped_row_source(u, r, limit);
    const int video_mode = u.video_mode;
    memo.video_writes = writes;
    memo.glyph_writes = m->cpu.marked_glyph_writes;
    memo.start = start;
    memo.blink = blink;
    memo.plain = decode_row(m, r, u.row_dirty[r] == 0) && src + ULA_CELLS <= limit ? 1 : 0;
    memo.src_addr = static_cast<uint16_t>(src);
    if (memo.plain) std::memcpy(memo.src, m->mem + src, ULA_CELLS);
    memo.valid = u.frame_buffer && limit ? 1 : 0;
    save_end_state(u, memo.end);
    if (memo.valid)
        remember_attributes(u, r, writes, start, video_mode, memo.plain, src, memo.src);
    else
        forget_attributes(u, r, video_mode);
    return 0;
}

// Row r of the picture, on its raster line. A memo holds while nothing of the picture's memory
// was written since it was last found to hold (the count of marked writes is the same): then
// the row is taken with a few compares and one copy of the state it leaves. A frame without
// pixels leaves the pixel memos as they are, since the frame buffer still holds what they
// describe.
inline int decode_row_memo(Machine* m, int r)
{
    UlaState& u = m->ula;
    const uint32_t writes = m->cpu.marked_writes;
    const UlaRowStart start = row_start(u);
    if (u.no_pixels && !u.on_frame_end) {
        if (!u.memo_off) {
            // The memo of the row's character line (its own in hires layout) ...
            const int line = line_slot(r, u.video_mode);
            UlaRowAttrMemo& memo = u.attr_memo[line];
            if (memo.valid && memo.start == start && (memo.plain || line == r)) {
                if (memo.video_writes != writes) return attributes_recheck(m, r, memo);
                restore_attributes(u, r, memo);
                return 0;
            }
            // ... or else its own (a row that changes its layout part of the way along, or one
            // entered in another mode state than the line's first row).
            const UlaRowAttrMemo& own = u.attr_memo[r];
            if (line != r && own.valid && own.video_writes == writes && own.start == start) {
                restore_attributes(u, r, own);
                return 0;
            }
        }
        return attributes_afresh(m, r);
    }
    const UlaRowMemo& memo = u.row_memo[r];
    if (memo.valid && !u.memo_off && memo.video_writes == writes && memo.start == start &&
        memo.blink == ((u.frame_count & 16) ? 1 : 0)) {
        restore_end_state(u, memo.end);
        return 0;
    }
    return row_afresh(m, r);
}

void set_geometry(UlaState& u, int lines, int first)
{
    u.cycles_per_line = CYCLES_PER_LINE;
    u.frame_lines = lines;
    u.first_row_line = first;
    u.end_row_line = first + ULA_HEIGHT;
}

} // namespace

extern constexpr std::array<uint8_t, ULA_PATTERN_BYTES> pattern_table = build_pattern_table();

int ula_init(Machine* m)
{
    UlaState& u = m->ula;
    if (!u.frame_buffer) {
        u.frame_buffer = new (std::nothrow) uint8_t[ULA_FRAME_BYTES];
        if (!u.frame_buffer) return 0;
    }
    std::memset(u.frame_buffer, 0, ULA_FRAME_BYTES);
    ula_mark_all_dirty(m);
    forget_rows(u);
    return 1;
}

void ula_free(Machine* m)
{
    delete[] m->ula.frame_buffer;
    m->ula.frame_buffer = nullptr;
    forget_rows(m->ula);
}

void ula_bind(Machine* m)
{
    UlaState& u = m->ula;
    const uint16_t bus = m->type == MACH_ORIC1_16K ? 0x7FFF : 0xFFFF;
    u.hires_screen_addr = 0xA000 & bus;
    u.hires_charset_addr = 0x9800 & bus;
    u.text_screen_addr = 0xBB80 & bus;
    u.text_charset_addr = 0xB400 & bus;
    u.video_lo = u.hires_charset_addr;
    u.video_hi = u.video_lo + 0x2800u;
    u.glyph_lo[0] = u.hires_charset_addr;
    u.glyph_lo[1] = u.text_charset_addr;
    forget_rows(u);
    ula_mark_all_dirty(m);
}

void ula_new_frame_state(Machine* m)
{
    UlaState& u = m->ula;
    ula_bind(m);
    set_geometry(u, LINES_SETUP, FIRST_SETUP);
    u.raster_line = 0;
    u.video_mode = 2;
    update_addresses(u);
}

void ula_update_addresses(Machine* m) { update_addresses(m->ula); }

namespace {

// The line after the last: the frame ends, and the raster starts again at line 0.
[[gnu::noinline]] int end_frame(Machine* m)
{
    UlaState& u = m->ula;
    if (u.on_frame_end) u.on_frame_end(m);
    ++u.frame_count;
    u.raster_line = 0;
    u.vsync_count = VSYNC_CYCLES;
    if ((u.video_mode & 2) != u.freq_bit) {
        u.freq_bit = u.video_mode & 2;
        if (u.freq_bit)
            set_geometry(u, LINES_50HZ, FIRST_50HZ);
        else
            set_geometry(u, LINES_60HZ, FIRST_60HZ);
    }
    if (u.first_row_line <= 0 && u.end_row_line > 0 && -static_cast<int64_t>(u.first_row_line) < ULA_HEIGHT)
        decode_row_memo(m, -u.first_row_line);
    return 1;
}

} // namespace

int ula_raster_line(Machine* m)
{
    UlaState& u = m->ula;
    // Counted in 64 bits so a raster line or line count restored from outside cannot overflow;
    // a line outside 0..frame_lines-1 ends the frame at once rather than running on.
    const int64_t next = static_cast<int64_t>(u.raster_line) + 1;
    if (next >= u.frame_lines || next <= 0) [[unlikely]]
        return end_frame(m);
    u.raster_line = static_cast<int>(next);
    const int64_t r = next - u.first_row_line;
    if (r >= 0 && r < ULA_HEIGHT && next < u.end_row_line) return decode_row_memo(m, static_cast<int>(r));
    return 0;
}

void ula_render_all(Machine* m)
{
    for (int r = 0; r < ULA_HEIGHT; ++r) decode_row(m, r, false);
    forget_rows(m->ula);
}

void ula_memory_changed(Machine* m)
{
    ++m->cpu.marked_writes;
    ++m->cpu.marked_glyph_writes;
}

void ula_apply_attribute(Machine* m, uint8_t byte, int row) { apply_attribute(m->ula, byte, row); }

void ula_mark_all_dirty(Machine* m)
{
    for (int& flag : m->ula.row_dirty) flag = 1;
}

int ula_frame_to_rgb(const Machine* m, uint32_t* out)
{
    const uint8_t* fb = m->ula.frame_buffer;
    if (!fb || !out) return 0;
    for (int i = 0; i < ULA_FRAME_BYTES; ++i) out[i] = ORIC_PALETTE[fb[i] & 7];
    return 1;
}
