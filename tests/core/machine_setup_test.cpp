// Machine set-up from ROM files, the resets and the switches, with small ROM images made by
// the test: a reset vector to $C000 and a recognisable fill.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "support/run_program.h"

namespace {

// A ROM image of `size` bytes filled with `fill`, whose last six bytes are the vectors, all
// pointing at the first byte of the image as the CPU sees it.
void write_rom(const std::string& path, size_t size, uint8_t fill)
{
    std::vector<uint8_t> rom(size, fill);
    const uint16_t start = static_cast<uint16_t>(0x10000 - size);
    for (size_t i = size - 6; i < size; i += 2) {
        rom[i] = static_cast<uint8_t>(start);
        rom[i + 1] = static_cast<uint8_t>(start >> 8);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
}

struct Captured {
    std::string title, text;
};

void capture_message(Machine* m, const char* title, const char* text)
{
    auto* c = static_cast<Captured*>(m->host.context);
    c->title = title;
    c->text = text;
}

struct Fixture {
    TempDir dir;
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    Captured msg;
    Fixture()
    {
        startup_defaults(m.get());
        m->host.message = capture_message;
        m->host.context = &msg;
    }
    ~Fixture()
    {
        machine_shutdown(m.get());
        ula_free(m.get());
    }
    std::string rom(const char* name) { return dir.path + "/" + name; }
    void set(char* field, const std::string& value) { std::snprintf(field, 1024, "%s", value.c_str()); }
};

// load_rom's answers for every kind of file: the messages are the loader's own, and a file
// the file helper refuses is named with the helper's reason.
TEST(MachineSetup, LoadRomSaysWhyAFileIsNotTaken)
{
    Fixture f;
    write_rom(f.rom("short.rom"), 100, 0x11);
    write_rom(f.rom("long.rom"), 300, 0x22);
    ASSERT_EQ(mkdir(f.rom("dir.rom").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(f.rom("pipe.rom").c_str(), 0600), 0);
    FILE* empty = std::fopen(f.rom("empty.rom").c_str(), "wb");
    ASSERT_NE(empty, nullptr);
    std::fclose(empty);
    struct Case { const char* name; int size; int ok; std::string text; };
    const Case cases[] = {
        {"short", -256, 1, ""},
        {"long", 256, 1, ""},                                  // a longer file gives its start
        {"empty", -256, 0, "ROM '" + f.rom("empty.rom") + "' is empty\n"},
        {"empty", 256, 0, "ROM '" + f.rom("empty.rom") + "' is empty\n"},
        {"short", 256, 0, "Unable to read '" + f.rom("short.rom") + "'\n"},
        {"long", -256, 0, "ROM '" + f.rom("long") + "' exceeds 256 bytes.\n"},
        {"none", -256, 0, "Unable to open '" + f.rom("none.rom") + "': No such file or directory\n"},
        {"dir", -256, 0, "'" + f.rom("dir.rom") + "': is a directory\n"},
        {"pipe", 256, 0, "'" + f.rom("pipe.rom") + "': is not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        f.msg = Captured{};
        std::vector<uint8_t> dest(256, 0xFF);
        EXPECT_EQ(load_rom(f.m.get(), f.rom(c.name).c_str(), c.size, dest.data()), c.ok);
        EXPECT_EQ(f.msg.text, c.text);
        if (c.ok && c.size < 0) {
            EXPECT_EQ(dest[155], 0xFF);   // placed so that it ends at the end
            EXPECT_EQ(dest[156], 0x11);
        } else if (c.ok) {
            EXPECT_EQ(dest[0], 0x22);
            EXPECT_EQ(dest[255], 0x22);
        }
    }
}

TEST(MachineSetup, ShortRomEndsAtTopAndLongRomIsRefused)
{
    Fixture f;
    write_rom(f.rom("small.rom"), 10 * 1024, 0xEA);
    f.set(f.m->opt.oric1rom, f.rom("small"));
    ASSERT_TRUE(machine_init(f.m.get(), MACH_ORIC1, 1));
    EXPECT_EQ(f.m->cpu.next_pc, 0xD800);
    EXPECT_EQ(f.m->rom[0x1800], 0xEA);                  // $D800 is the image's first byte
    EXPECT_EQ(f.m->rom[0x0000], 0x00);                  // $C000 keeps the RAM pattern
    EXPECT_EQ(f.m->rom[0x0080], 0xFF);

    write_rom(f.rom("big.rom"), 17 * 1024, 0xEA);
    f.set(f.m->opt.oric1rom, f.rom("big"));
    machine_shutdown(f.m.get());
    EXPECT_FALSE(machine_init(f.m.get(), MACH_ORIC1, 1));
    EXPECT_EQ(f.msg.title, "Velmarune");
    EXPECT_EQ(f.msg.text, "ROM '" + f.rom("big") + "' exceeds 16384 bytes.\n");
}

// An empty system ROM stops set-up with a message instead of starting a machine on no ROM.
TEST(MachineSetup, AnEmptySystemRomStopsSetUp)
{
    Fixture f;
    FILE* empty = std::fopen(f.rom("none.rom").c_str(), "wb");
    ASSERT_NE(empty, nullptr);
    std::fclose(empty);
    f.set(f.m->opt.atmosrom, f.rom("none"));
    EXPECT_FALSE(machine_init(f.m.get(), MACH_ATMOS, 1));
    EXPECT_EQ(f.msg.title, "Velmarune");
    EXPECT_EQ(f.msg.text, "ROM '" + f.rom("none.rom") + "' is empty\n");
}

// A Microdisc ROM image larger than the 8 KB the interface maps is named; its start is used.
TEST(MachineSetup, AnOverlongMicrodiscRomIsNamed)
{
    Fixture f;
    write_rom(f.rom("md.rom"), 16384, 0x5A);
    f.set(f.m->opt.mdiscrom, f.rom("md"));
    load_disk_roms(f.m.get(), DRV_MICRODISC);
    EXPECT_EQ(f.m->disk.mdisc_rom_loaded, 1);
    EXPECT_EQ(f.m->disk.mdisc_rom[0], 0x5A);
    EXPECT_EQ(f.msg.title, "Velmarune Request");
    EXPECT_EQ(f.msg.text, "ROM '" + f.rom("md.rom") + "' has 16384 bytes, more than the 8192 of its image: only its first "
                          "8192 are used\n");
    // The Pravetz controller's usual 2 KB image says nothing.
    f.msg = Captured{};
    write_rom(f.rom("8d.rom"), 2048, 0x11);
    f.set(f.m->opt.pravetz8drom, f.rom("8d"));
    load_disk_roms(f.m.get(), DRV_PRAVETZ);
    EXPECT_EQ(f.m->disk.pravetz_rom_loaded, 1);
    EXPECT_EQ(f.msg.text, "");
}

TEST(MachineSetup, RamPatterns)
{
    Fixture f;
    write_rom(f.rom("a.rom"), 16384, 0xEA);
    f.set(f.m->opt.atmosrom, f.rom("a"));
    struct Case { int pattern; uint16_t addr; uint8_t value; };
    const Case cases[] = {{0, 0x0000, 0x00}, {0, 0x007F, 0x00}, {0, 0x0080, 0xFF}, {0, 0x12FF, 0xFF},
                          {1, 0x0000, 0xFF}, {1, 0x0001, 0x00}, {1, 0x8888, 0xFF}};
    for (const Case& c : cases) {
        f.m->opt.rampattern = c.pattern;
        ASSERT_TRUE(machine_init(f.m.get(), MACH_ATMOS, 1));
        EXPECT_EQ(f.m->mem[c.addr], c.value) << c.pattern << " " << c.addr;
        machine_shutdown(f.m.get());
    }
}

TEST(MachineSetup, TelestratBankZeroIsRomOnlyWithAName)
{
    Fixture f;
    write_rom(f.rom("b7.rom"), 16384, 0xEA);
    write_rom(f.rom("b0.rom"), 16384, 0x42);
    for (int n = 0; n < 8; ++n) f.m->opt.telebank[n][0] = 0;
    f.set(f.m->opt.telebank[7], f.rom("b7"));
    ASSERT_TRUE(machine_init(f.m.get(), MACH_TELESTRAT, 1));
    EXPECT_EQ(f.m->tele_banks[0].kind, 0);
    EXPECT_EQ(f.m->tele_banks[0].mem, f.m->mem + 0xC000);
    EXPECT_EQ(f.m->tele_bank, 7);
    EXPECT_EQ(f.m->drive_type, DRV_MICRODISC);
    machine_shutdown(f.m.get());
    f.set(f.m->opt.telebank[0], f.rom("b0"));
    ASSERT_TRUE(machine_init(f.m.get(), MACH_TELESTRAT, 1));
    EXPECT_EQ(f.m->tele_banks[0].kind, 1);
    EXPECT_EQ(f.m->tele_banks[0].mem[0], 0x42);
}

TEST(MachineSetup, SwitchesKeepOrClearBreakpoints)
{
    Fixture f;
    write_rom(f.rom("a.rom"), 16384, 0xEA);
    f.set(f.m->opt.atmosrom, f.rom("a"));
    f.set(f.m->opt.oric1rom, f.rom("a"));
    f.set(f.m->opt.pravetzrom, f.rom("a"));
    f.m->drive_type = DRV_MICRODISC;
    ASSERT_TRUE(machine_init(f.m.get(), MACH_ATMOS, 1));
    f.m->cpu.bp_addr[0] = 0x1234;
    f.m->cpu.bp_enabled = 1;
    ASSERT_TRUE(drive_switch(f.m.get(), DRV_JASMIN));          // a drive switch keeps them
    EXPECT_EQ(f.m->cpu.bp_addr[0], 0x1234);
    ASSERT_TRUE(machine_switch(f.m.get(), MACH_ORIC1 | 0xFFFF0000u));
    EXPECT_EQ(f.m->type, MACH_ORIC1);
    EXPECT_EQ(f.m->drive_type, DRV_JASMIN);                     // kept
    EXPECT_EQ(f.m->cpu.bp_addr[0], -1);                         // cleared with the type change
    ASSERT_TRUE(drive_switch(f.m.get(), DRV_PRAVETZ));          // only a Pravetz 8D takes it
    EXPECT_EQ(f.m->type, MACH_PRAVETZ);
    EXPECT_EQ(f.m->drive_type, DRV_PRAVETZ);
}

TEST(MachineSetup, ResetsOfABd500)
{
    Fixture f;
    write_rom(f.rom("a.rom"), 16384, 0xEA);
    f.set(f.m->opt.atmosrom, f.rom("a"));
    // The BD500 ROM's reset vector points at $E123.
    f.m->disk.bd500_rom[0x1FFC] = 0x23;
    f.m->disk.bd500_rom[0x1FFD] = 0xE1;
    f.m->drive_type = DRV_BD500;
    ASSERT_TRUE(machine_init(f.m.get(), MACH_ATMOS, 1));
    EXPECT_EQ(f.m->cpu.next_pc, 0xE123);                        // set-up starts from the BD500 ROM
    hard_reset(f.m.get());
    EXPECT_EQ(f.m->cpu.next_pc, 0xC000);                        // the menu's hard reset: system ROM
    reset_key(f.m.get(), 0);
    EXPECT_EQ(f.m->cpu.next_pc, 0xE123);                        // the reset key: BD500 ROM
}

// A key held when the machine is built or hard reset is up afterwards; the reset key keeps it.
TEST(MachineSetup, SetUpAndHardResetReleaseEveryKey)
{
    Fixture f;
    write_rom(f.rom("a.rom"), 16384, 0xEA);
    f.set(f.m->opt.atmosrom, f.rom("a"));
    ASSERT_TRUE(machine_init(f.m.get(), MACH_ATMOS, 1));
    struct Case { const char* what; void (*reset)(Machine*); uint8_t after; };
    const Case cases[] = {
        {"set-up", [](Machine* m) { machine_shutdown(m); machine_init(m, MACH_ATMOS, 1); }, 0x00},
        {"hard reset", hard_reset, 0x00},
        {"reset key", [](Machine* m) { reset_key(m, 0); }, 0x80},
    };
    for (const Case& c : cases) {
        f.m->kbd.key_matrix[3] = 0x80;
        c.reset(f.m.get());
        EXPECT_EQ(f.m->kbd.key_matrix[3], c.after) << c.what;
    }
}

TEST(MachineSetup, NmiButtonRequestsTheNmiForTwoInstructions)
{
    Fixture f;
    write_rom(f.rom("a.rom"), 16384, 0xEA);
    f.set(f.m->opt.atmosrom, f.rom("a"));
    ASSERT_TRUE(machine_init(f.m.get(), MACH_ATMOS, 1));
    f.m->run_state = RUN_MONITOR;
    nmi_button(f.m.get());
    EXPECT_EQ(f.m->cpu.nmi_line, 1);
    EXPECT_EQ(f.m->cpu.nmi_hold, 2);
    EXPECT_EQ(f.m->run_state, RUN_EMULATING);
}

// Whatever the emulated program does, the emulator survives it: random code and random I/O
// writes on every machine type, run for a few frames (under the sanitizers in CI).
TEST(MachineSetup, RandomProgramsCannotHurtTheEmulator)
{
    Fixture f;
    write_rom(f.rom("a.rom"), 16384, 0xEA);
    for (char* name : {f.m->opt.atmosrom, f.m->opt.oric1rom, f.m->opt.pravetzrom}) f.set(name, f.rom("a"));
    for (int n = 0; n < 8; ++n) f.set(f.m->opt.telebank[n], n == 7 ? f.rom("a") : "");
    ASSERT_TRUE(ula_init(f.m.get()));
    uint32_t seed = 99;
    const int types[] = {MACH_ORIC1, MACH_ORIC1_16K, MACH_ATMOS, MACH_TELESTRAT, MACH_PRAVETZ};
    for (int type : types) {
        for (int drive = DRV_NONE; drive <= DRV_PRAVETZ; ++drive) {
            f.m->drive_type = drive;
            ASSERT_TRUE(machine_init(f.m.get(), type, 1));
            for (int i = 0; i < f.m->mem_size; ++i) {
                seed = seed * 1664525u + 1013904223u;
                f.m->mem[i] = static_cast<uint8_t>(seed >> 24);
            }
            f.m->cpu.next_pc = 0x0300 + (seed & 0xFF);   // start in the I/O page for good measure
            for (int frame = 0; frame < 4; ++frame) {
                int frame_done = 0;
                int guard = 0;
                while (!frame_done && guard++ < 1000) {
                    f.m->run_state = RUN_EMULATING;
                    frame_done = run_frame(f.m.get());
                    if (f.m->run_state != RUN_EMULATING) {
                        // A halting opcode: step over it, as a user leaving the monitor would.
                        f.m->cpu.next_pc = static_cast<uint16_t>(f.m->cpu.next_pc + 1);
                    }
                }
            }
            machine_shutdown(f.m.get());
        }
    }
}

} // namespace
