// A row is decoded again only when its inputs changed: writes the CPU makes through the memory
// map (page table or handler) to the screen or the character set must show in the next frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

// Frames without pixels take a row's attributes from what the row, or the row above it in the
// same character line, left when it was last scanned: the attribute state after every raster
// line must be that of decoding every row, with attributes changed between frames and in the
// middle of a character line.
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
                const UlaState &x = a.m->ula, &y = b.m->ula;
                const int line = y.raster_line;
                ASSERT_EQ(x.raster_line, line) << type << " frame " << frame;
                ASSERT_EQ(x.frame_lines, y.frame_lines) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.video_mode, y.video_mode) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.screen_addr, y.screen_addr) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.charset_base, y.charset_base) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.charset_ptr, y.charset_ptr) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.ink, y.ink) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.paper, y.paper) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.text_attr, y.text_attr) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.blink_mask, y.blink_mask) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.char_row, y.char_row) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.normal_block, y.normal_block) << type << " frame " << frame << " line " << line;
                ASSERT_EQ(x.inverse_block, y.inverse_block) << type << " frame " << frame << " line " << line;
            }
            if (drawn) {
                ASSERT_EQ(std::memcmp(a.m->ula.frame_buffer, b.m->ula.frame_buffer, 240 * 224), 0)
                    << type << " frame " << frame;
            }
        }
    }
}

} // namespace
