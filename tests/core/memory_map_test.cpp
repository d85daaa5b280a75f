// The memory maps of every machine type and disk interface, on a machine built in memory with
// small stand-in ROM images (no files needed).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "chips/port_wiring.h"
#include "core/machine.h"
#include "core/memory_map.h"

namespace {

struct FreeMachine {
    void operator()(Machine* m) const
    {
        free(m->mem);
        delete m;
    }
};
using MachinePtr = std::unique_ptr<Machine, FreeMachine>;

// A machine with RAM and ROM laid out as machine set-up does, ROM bytes $C0 + page.
MachinePtr make_machine(MachineType type, int drive)
{
    MachinePtr m(new Machine{});
    options_defaults(&m->opt);
    m->type = type;
    m->drive_type = drive;
    const int size = type == MACH_ORIC1_16K ? 32768 : type == MACH_TELESTRAT ? 180224 : 81920;
    m->mem = static_cast<uint8_t*>(calloc(size, 1));
    m->mem_size = size;
    m->cpu.machine = m.get();
    if (type == MACH_TELESTRAT) {
        for (int n = 0; n < 8; ++n) {
            m->tele_banks[n].mem = m->mem + 0xC000 + n * 0x4000;
            m->tele_banks[n].kind = n >= 5 ? 1 : 0;
            memset(m->tele_banks[n].mem, 0xB0 + n, 0x4000);
        }
        m->tele_bank = 7;
        mem_select_tele_bank(m.get());
    } else {
        m->rom = m->mem + (type == MACH_ORIC1_16K ? 16384 : 65536);
        for (int i = 0; i < 16384; ++i) m->rom[i] = static_cast<uint8_t>(0xC0 + (i >> 12));
    }
    memset(m->disk.mdisc_rom, 0x4D, sizeof m->disk.mdisc_rom);
    memset(m->disk.bd500_rom, 0x5B, sizeof m->disk.bd500_rom);
    memset(m->disk.jasmin_rom, 0x4A, sizeof m->disk.jasmin_rom);
    via_init_main(m.get());
    via_init_second(m.get());
    ay_init(&m->ay, m.get());
    ay_wiring_install(m.get());
    mem_map_install(m.get());
    return m;
}

uint8_t rd(Machine* m, uint16_t a) { return cpu_read(&m->cpu, a); }
void wr(Machine* m, uint16_t a, uint8_t v) { cpu_write(&m->cpu, a, v); }
// The same access through the handler alone, to prove the page table agrees with it.
uint8_t rd_handler(Machine* m, uint16_t a) { return m->cpu.read(&m->cpu, a); }

TEST(MemoryMap, PageTableAgreesWithHandlersEverywhere)
{
    struct Setup { MachineType type; int drive; int romdis; };
    const Setup setups[] = {
        {MACH_ATMOS, DRV_NONE, 0}, {MACH_ATMOS, DRV_NONE, 1}, {MACH_ORIC1_16K, DRV_NONE, 0},
        {MACH_ATMOS, DRV_MICRODISC, 1}, {MACH_ATMOS, DRV_MICRODISC, 0}, {MACH_ATMOS, DRV_JASMIN, 0},
        {MACH_ATMOS, DRV_BD500, 1}, {MACH_PRAVETZ, DRV_PRAVETZ, 0}, {MACH_TELESTRAT, DRV_MICRODISC, 0},
    };
    for (const Setup& s : setups) {
        auto m = make_machine(s.type, s.drive);
        m->romdis = s.romdis;
        mem_map_refresh(m.get());
        for (int a = 0; a < 0x10000; a += 0x3F) {
            if ((a & 0xFF00) == 0x0300) continue;
            ASSERT_EQ(rd(m.get(), a), rd_handler(m.get(), a)) << "type " << s.type << " drive " << s.drive << " at " << a;
        }
    }
}

TEST(MemoryMap, AtmosWithoutInterface)
{
    auto m = make_machine(MACH_ATMOS, DRV_NONE);
    wr(m.get(), 0xC000, 0x12);
    EXPECT_EQ(rd(m.get(), 0xC000), 0xC0);           // ROM unchanged
    EXPECT_EQ(m->mem[0xC000], 0x00);                // and the RAM behind it too
    wr(m.get(), 0x1234, 0x56);
    EXPECT_EQ(rd(m.get(), 0x1234), 0x56);
    wr(m.get(), 0x0302, 0xA5);                       // VIA DDRB at $0302 ...
    EXPECT_EQ(rd(m.get(), 0x0382), 0xA5);            // ... answers at every unclaimed address
    m->romdis = 1;
    mem_map_refresh(m.get());
    wr(m.get(), 0xC000, 0x12);
    EXPECT_EQ(rd(m.get(), 0xC000), 0x12);
}

TEST(MemoryMap, MicrodiscSignals)
{
    auto m = make_machine(MACH_ATMOS, DRV_MICRODISC);
    // romdis with the EPROM away: RAM all the way up.
    m->romdis = 1;
    m->disk.eprom = 0;
    mem_map_refresh(m.get());
    wr(m.get(), 0xC000, 0x77);
    EXPECT_EQ(rd(m.get(), 0xC000), 0x77);
    // romdis and EPROM: $E000 is the EPROM and ignores writes; $C000-$DFFF stay RAM.
    m->disk.eprom = 1;
    mem_map_refresh(m.get());
    wr(m.get(), 0xE000, 0x99);
    EXPECT_EQ(rd(m.get(), 0xE000), 0x4D);
    EXPECT_EQ(m->mem[0xE000], 0x00);
    wr(m.get(), 0xD000, 0x31);
    EXPECT_EQ(rd(m.get(), 0xD000), 0x31);
    // System ROM in view: writes anywhere at $C000+ are dropped.
    m->romdis = 0;
    mem_map_refresh(m.get());
    EXPECT_EQ(rd(m.get(), 0xE000), 0xC2);
    EXPECT_EQ(m->rom_active, 1);
}

TEST(MemoryMap, Bd500RomEnabledMakesLowRamReadOnly)
{
    auto m = make_machine(MACH_ATMOS, DRV_BD500);
    m->romdis = 1;
    m->disk.rom_enable = 1;
    mem_map_refresh(m.get());
    m->mem[0xC100] = 0x42;
    wr(m.get(), 0xC100, 0x43);
    EXPECT_EQ(rd(m.get(), 0xC100), 0x42);
    EXPECT_EQ(rd(m.get(), 0xE000), 0x5B);
}

TEST(MemoryMap, JasminOverlayAndRom)
{
    auto m = make_machine(MACH_ATMOS, DRV_JASMIN);
    m->romdis = 1;
    mem_map_refresh(m.get());
    EXPECT_EQ(rd(m.get(), 0xF800), 0x4A);
    EXPECT_EQ(rd(m.get(), 0xC000), 0x00);           // RAM below the Jasmin ROM
    EXPECT_EQ(m->rom_active, 0);
    m->disk.overlay = 1;
    mem_map_refresh(m.get());
    wr(m.get(), 0xFFFC, 0x21);
    EXPECT_EQ(rd(m.get(), 0xFFFC), 0x21);
}

TEST(MemoryMap, Oric16KRepeatsItsRam)
{
    auto m = make_machine(MACH_ORIC1_16K, DRV_NONE);
    wr(m.get(), 0x4000, 0x5A);
    EXPECT_EQ(rd(m.get(), 0x0000), 0x5A);
    EXPECT_EQ(rd(m.get(), 0x8000), 0x5A);
    EXPECT_EQ(rd(m.get(), 0xC000), 0xC0);
}

TEST(MemoryMap, TelestratBanks)
{
    auto m = make_machine(MACH_TELESTRAT, DRV_MICRODISC);
    EXPECT_EQ(rd(m.get(), 0xC000), 0xB7);
    wr(m.get(), 0xC000, 0x01);                       // ROM bank: lost
    EXPECT_EQ(rd(m.get(), 0xC000), 0xB7);
    // Port A of the second VIA at $0320: all outputs, bank 2 (RAM).
    wr(m.get(), 0x0323, 0x07);
    wr(m.get(), 0x0321, 0x02);
    EXPECT_EQ(m->tele_bank, 2);
    wr(m.get(), 0xC000, 0x01);
    EXPECT_EQ(rd(m.get(), 0xC000), 0x01);
    EXPECT_EQ(m->rom_active, 0);
    // Bits 0-1 outputs, bit 2 an input: only the low bits change.
    wr(m.get(), 0x0323, 0x03);
    wr(m.get(), 0x0321, 0x05);
    EXPECT_EQ(m->tele_bank, 1);
}

TEST(MemoryMap, PravetzWritesAlwaysReachRam)
{
    auto m = make_machine(MACH_PRAVETZ, DRV_PRAVETZ);
    wr(m.get(), 0xD000, 0x66);
    EXPECT_EQ(rd(m.get(), 0xD000), 0xC1);            // the system ROM is in view
    m->disk.pravetz_ovram = 1;
    mem_map_refresh(m.get());
    EXPECT_EQ(rd(m.get(), 0xD000), 0x66);
    EXPECT_EQ(m->rom_active, 0);
}

TEST(MemoryMap, LightPenRegisters)
{
    auto m = make_machine(MACH_ATMOS, DRV_NONE);
    m->lightpen_x = 0x12;
    m->lightpen_y = 0x34;
    mem_set_lightpen(m.get(), 1);
    EXPECT_EQ(rd(m.get(), 0x03E0), 0x12);
    EXPECT_EQ(rd(m.get(), 0x03E1), 0x34);
    EXPECT_EQ(rd(m.get(), 0x1000), 0x00);
    mem_set_lightpen(m.get(), 0);
    EXPECT_NE(m->cpu.read, mem_read_lightpen);
}

TEST(MemoryMap, AnyByteAnywhereIsSafe)
{
    const MachineType types[] = {MACH_ATMOS, MACH_ORIC1_16K, MACH_TELESTRAT, MACH_PRAVETZ};
    const int drives[] = {DRV_NONE, DRV_MICRODISC, DRV_JASMIN, DRV_BD500, DRV_PRAVETZ};
    uint32_t seed = 12345;
    for (MachineType t : types)
        for (int d : drives) {
            auto m = make_machine(t, d);
            for (int i = 0; i < 20000; ++i) {
                seed = seed * 1103515245u + 12345u;
                const uint16_t a = static_cast<uint16_t>(seed >> 8);
                if (i & 1) wr(m.get(), a, static_cast<uint8_t>(seed >> 24));
                else (void)rd(m.get(), a);
                via_clock(&m->via, seed & 15);
            }
        }
}

} // namespace
