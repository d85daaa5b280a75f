// A row is decoded again only when its inputs changed: writes the CPU makes through the memory
// map (page table or handler) to the screen or the character set must show in the next frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chips/port_wiring.h"
#include "core/machine.h"
#include "core/memory_map.h"

namespace {

struct Rig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    explicit Rig(MachineType type)
    {
        options_defaults(&m->opt);
        m->type = type;
        m->mem_size = type == MACH_ORIC1_16K ? 32768 : 81920;
        m->mem = static_cast<uint8_t*>(calloc(m->mem_size, 1));
        m->rom = m->mem + (type == MACH_ORIC1_16K ? 16384 : 65536);
        m->cpu.machine = m.get();
        via_init_main(m.get());
        EXPECT_TRUE(ula_init(m.get()));
        ula_new_frame_state(m.get());
        mem_map_install(m.get());
        const unsigned text = m->ula.text_screen_addr, charset = m->ula.text_charset_addr;
        for (int i = 0; i < 28 * 40; ++i) cpu_write(&m->cpu, static_cast<uint16_t>(text + i), 0x20);
        for (int i = 0; i < 128 * 8; ++i) cpu_write(&m->cpu, static_cast<uint16_t>(charset + i), 0);
        frame();
    }
    ~Rig()
    {
        ula_free(m.get());
        free(m->mem);
    }
    void frame()
    {
        while (!ula_raster_line(m.get())) {
        }
    }
    uint8_t px(int row, int x) const { return m->ula.frame_buffer[row * 240 + x]; }
};

TEST(UlaMemo, CpuWritesToScreenAndCharsetShowNextFrame)
{
    for (MachineType type : {MACH_ATMOS, MACH_ORIC1_16K}) {
        Rig r(type);
        for (int i = 0; i < 3; ++i) r.frame();           // rows now come from the memo
        EXPECT_EQ(r.px(8, 0), 0);
        // 'A' in row 1, column 0; its glyph row 0 all lit: first through the screen ...
        const uint16_t screen = r.m->ula.text_screen_addr, charset = r.m->ula.text_charset_addr;
        cpu_write(&r.m->cpu, static_cast<uint16_t>(charset + 'A' * 8), 0x3F);
        r.frame();
        EXPECT_EQ(r.px(8, 0), 0) << "no A on the screen yet";
        cpu_write(&r.m->cpu, static_cast<uint16_t>(screen + 40), 'A');
        r.frame();
        EXPECT_EQ(r.px(8, 0), 7) << type;
        // ... then through the character set alone.
        cpu_write(&r.m->cpu, static_cast<uint16_t>(charset + 'A' * 8), 0x00);
        r.frame();
        EXPECT_EQ(r.px(8, 0), 0) << type;
        // A paper attribute colours the rest of its own line only.
        cpu_write(&r.m->cpu, static_cast<uint16_t>(screen + 40 * 2), 0x11);   // red paper
        r.frame();
        EXPECT_EQ(r.px(16, 6), 1);
        EXPECT_EQ(r.px(24, 6), 0);
    }
}

// A write the memory map's handler makes (not through the page table) is counted the same way:
// a character set change alone shows on the next frame.
TEST(UlaMemo, HandlerWritesToTheCharacterSetShowNextFrame)
{
    for (MachineType type : {MACH_ATMOS, MACH_ORIC1_16K}) {
        Rig r(type);
        const uint16_t screen = r.m->ula.text_screen_addr, charset = r.m->ula.text_charset_addr;
        cpu_write(&r.m->cpu, static_cast<uint16_t>(screen + 40), 'A');
        for (int i = 0; i < 3; ++i) r.frame();
        ASSERT_EQ(r.px(8, 0), 0);
        r.m->cpu.write(&r.m->cpu, static_cast<uint16_t>(charset + 'A' * 8), 0x3F);
        r.frame();
        EXPECT_EQ(r.px(8, 0), 7) << type;
        r.m->cpu.write(&r.m->cpu, static_cast<uint16_t>(charset + 'A' * 8), 0x00);
        r.frame();
        EXPECT_EQ(r.px(8, 0), 0) << type;
    }
}

TEST(UlaMemo, MemoryChangedOutsideTheCpuIsAnnounced)
{
    Rig r(MACH_ATMOS);
    r.frame();
    r.m->mem[0xB400 + 'B' * 8] = 0x3F;
    r.m->mem[0xBB80 + 80] = 'B';
    ula_memory_changed(r.m.get());
    r.frame();
    EXPECT_EQ(r.px(16, 0), 7);
}

// The first difference between the attribute states of two machines, or "" when they agree.
std::string state_difference(const UlaState& x, const UlaState& y)
{
    const struct {
        const char* name;
        long a, b;
    } fields[] = {
        {"raster_line", x.raster_line, y.raster_line},   {"frame_lines", x.frame_lines, y.frame_lines},
        {"video_mode", x.video_mode, y.video_mode},      {"screen_addr", x.screen_addr, y.screen_addr},
        {"charset_base", x.charset_base, y.charset_base}, {"charset_ptr", x.charset_ptr, y.charset_ptr},
        {"ink", x.ink, y.ink},                           {"paper", x.paper, y.paper},
        {"text_attr", x.text_attr, y.text_attr},         {"blink_mask", x.blink_mask, y.blink_mask},
        {"char_row", x.char_row, y.char_row},            {"normal_block", x.normal_block, y.normal_block},
        {"inverse_block", x.inverse_block, y.inverse_block},
    };
    for (const auto& f : fields)
        if (f.a != f.b) return std::string(f.name) + " " + std::to_string(f.a) + " != " + std::to_string(f.b);
    return "";
}

// Frames without pixels take a row's attributes from what its character line (or the row
// itself) left when it was last scanned: the attribute state after every raster line must be
// that of decoding every row, with attributes changed between frames and in the middle of a
// character line.
TEST(UlaMemo, AttributesWithoutPixelsFollowEveryLine)
{
    for (MachineType type : {MACH_ATMOS, MACH_ORIC1_16K}) {
        Rig a(type), b(type);
        b.m->ula.memo_off = 1;
        auto both = [&](unsigned addr, uint8_t v) {
            cpu_write(&a.m->cpu, static_cast<uint16_t>(addr), v);
            cpu_write(&b.m->cpu, static_cast<uint16_t>(addr), v);
        };
        const unsigned screen = a.m->ula.text_screen_addr, hires = a.m->ula.hires_screen_addr;
        both(screen + 40 * 1 + 3, 0x0A);  // double height
        both(screen + 40 * 2 + 5, 0x03);  // yellow ink
        both(screen + 40 * 2 + 9, 0x14);  // blue paper
        both(screen + 40 * 3 + 0, 0x0D);  // alternate set, blinking, double height
        both(screen + 40 * 26 + 39, 0x18); // 60 Hz, at the very end of the picture
        for (int frame = 0; frame < 60; ++frame) {
            switch (frame) {
            case 5: both(screen + 40 * 26 + 39, 0x1A); break;  // 50 Hz again
            case 10: both(screen + 40 * 6 + 20, 0x1E); break;  // hires from the middle of a row
            case 12: both(hires + 40 * 100 + 2, 0x1A); break;  // and text again lower down
            case 20: both(screen + 40 * 6 + 20, 0x20); break;
            case 30: both(screen + 40 * 8 + 39, 0x1C); break;  // 60 Hz hires at a line's end
            case 40: both(screen + 40 * 8 + 39, 0x20); break;
            default: break;
            }
            const bool drawn = frame % 7 == 6;
            a.m->ula.no_pixels = drawn ? 0 : 1;
            for (int ended = 0; !ended;) {
                // Halfway down a character line, its attributes change on some frames and are
                // written unchanged on others.
                if (a.m->ula.raster_line == a.m->ula.first_row_line + 8 * 4 + 3 && frame % 2)
                    both(screen + 40 * 4 + 7, frame % 4 == 1 ? 0x0A : 0x20);
                ended = ula_raster_line(a.m.get());
                ASSERT_EQ(ula_raster_line(b.m.get()), ended);
                ASSERT_EQ(state_difference(a.m->ula, b.m->ula), "")
                    << type << " frame " << frame << " line " << b.m->ula.raster_line;
            }
            if (drawn) {
                ASSERT_EQ(std::memcmp(a.m->ula.frame_buffer, b.m->ula.frame_buffer, 240 * 224), 0)
                    << type << " frame " << frame;
            }
        }
    }
}

// Frames without pixels leave the pixel memos standing, since the frame buffer still holds
// what they describe. After many unchanged frames the next frame drawn takes its rows from
// them; a write in a frame without pixels (or one undone before the next frame drawn) shows
// in that frame's picture and row flags, and a 50/60 Hz attribute written in an otherwise
// unchanged frame sets the length of the frame after it. Both machines skip the same frames;
// one decodes every row every time.
TEST(UlaMemo, UnchangedFramesWithoutPixelsThenWrites)
{
    for (MachineType type : {MACH_ATMOS, MACH_ORIC1_16K}) {
        Rig a(type), b(type);
        b.m->ula.memo_off = 1;
        auto both = [&](unsigned addr, uint8_t v) {
            cpu_write(&a.m->cpu, static_cast<uint16_t>(addr), v);
            cpu_write(&b.m->cpu, static_cast<uint16_t>(addr), v);
        };
        const unsigned screen = a.m->ula.text_screen_addr, charset = a.m->ula.text_charset_addr;
        for (int row = 0; row < 8; ++row) {
            both(charset + 'A' * 8 + row, 0x21);
            both(charset + 'B' * 8 + row, 0x1E);
            both(charset + 'C' * 8 + row, 0x3F);
        }
        for (int col = 0; col < 40; col += 3) both(screen + 40 * 5 + col, 'A');
        both(screen + 40 * 7 + 1, 0x12);  // green paper
        struct Event {
            int frame, raster_row;  // the write comes before the raster line of this row (-1: before the frame)
            unsigned offset;        // from the text screen
            uint8_t value;
        };
        const Event events[] = {
            {21, -1, 40 * 5 + 3, 'B'},   // after 19 frames unchanged and one drawn, without pixels ...
            {22, -1, 40 * 5 + 3, 'A'},   // ... and undone before the next frame drawn
            {24, 60, 40 * 10 + 2, 'C'},  // in the middle of a frame without pixels
            {28, -1, 40 * 12 + 39, 0x18}, // 60 Hz in an otherwise unchanged frame
            {30, 100, 40 * 6 + 4, 'C'},  // in the middle of a frame drawn: above the raster ...
            {30, 100, 40 * 20 + 4, 'C'}, // ... and below it
            {33, -1, 40 * 12 + 39, 0x1A}, // 50 Hz again
        };
        const int drawn_frames[] = {0, 20, 23, 26, 30, 31, 36, 40};
        for (int frame = 0; frame <= 40; ++frame) {
            bool drawn = false;
            for (int d : drawn_frames) drawn |= d == frame;
            a.m->ula.no_pixels = b.m->ula.no_pixels = drawn ? 0 : 1;
            for (int ended = 0; !ended;) {
                for (const Event& e : events)
                    if (e.frame == frame && (e.raster_row < 0 ? a.m->ula.raster_line == 0
                                                               : a.m->ula.raster_line == a.m->ula.first_row_line + e.raster_row))
                        both(screen + e.offset, e.value);
                ended = ula_raster_line(a.m.get());
                ASSERT_EQ(ula_raster_line(b.m.get()), ended);
                ASSERT_EQ(state_difference(a.m->ula, b.m->ula), "")
                    << type << " frame " << frame << " line " << b.m->ula.raster_line;
            }
            if (frame == 28) {
                EXPECT_EQ(a.m->ula.frame_lines, 264) << type;
            }
            if (frame == 33) {
                EXPECT_EQ(a.m->ula.frame_lines, 312) << type;
            }
            if (!drawn) continue;
            ASSERT_EQ(std::memcmp(a.m->ula.frame_buffer, b.m->ula.frame_buffer, 240 * 224), 0)
                << type << " frame " << frame;
            ASSERT_EQ(std::memcmp(a.m->ula.row_dirty, b.m->ula.row_dirty, sizeof a.m->ula.row_dirty), 0)
                << type << " frame " << frame;
            // As a renderer would, having drawn the frame.
            for (int r = 0; r < 224; ++r) a.m->ula.row_dirty[r] = b.m->ula.row_dirty[r] = 0;
        }
        // What the writes left: 'C' lit at row 10 and row 20, 'B' gone again from row 5.
        EXPECT_EQ(a.px(80, 2 * 6), 7) << type;
        EXPECT_EQ(a.px(160, 4 * 6), 7) << type;
        EXPECT_EQ(a.px(40, 3 * 6), 7) << type;      // 'A': 100001
        EXPECT_EQ(a.px(40, 3 * 6 + 1), 0) << type;
    }
}

} // namespace
