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

} // namespace
