// The disk interfaces' registers as a 6502 program sees them: small programs assembled with
// xa65 run on a machine built in memory (stand-in ROM images) with a disk in drive 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chips/port_wiring.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/memory_map.h"
#include "disk/disk_drive.h"
#include "disk/interfaces.h"
#include "support/disk_writers.h"
#include "support/run_program.h"

namespace {

// Checks each interface from two sides: 6502 code works the registers and leaves what it read in
// zero page and in pages from $0600, then the C++ side compares that RAM and the machine's own
// state. A test assembles its source, builds a machine with one interface fitted, and runs the
// code up to its closing jump. The program has to be checked for emptiness before it is run,
// because the stop address is worked out from its length. Some tests go on to drive registers
// directly through the CPU's read and write hooks, continuing from the state the program left.
struct FreeMachine {
    void operator()(Machine* m) const
    {
        // The block goes first, while the Machine still holds its pointer. m->rom points into the
        // same block and must not be freed separately.
        free(m->mem);
        delete m;
    }
};
using MachinePtr = std::unique_ptr<Machine, FreeMachine>;

MachinePtr make_machine(int drive)
{
    MachinePtr m(new Machine{});
    options_defaults(&m->opt);
    m->type = MACH_ATMOS;
    m->drive_type = drive;
    // 65536 bytes of address space followed by 16384 of system ROM make the 81920. An index into
    // mem below 65536 is therefore the RAM address itself, even where a ROM is mapped over it.
    m->mem = static_cast<uint8_t*>(calloc(81920, 1));
    m->mem_size = 81920;
    m->cpu.machine = m.get();
    m->rom = m->mem + 65536;
    // Each ROM gets its own fill byte, so a single read from a program tells which memory is
    // mapped: $C1 system, $5B BD500, $4D Microdisc, $4A Jasmin, and 0 for RAM not written yet.
    memset(m->rom, 0xC1, 16384);
    memset(m->disk.bd500_rom, 0x5B, sizeof m->disk.bd500_rom);
    memset(m->disk.mdisc_rom, 0x4D, sizeof m->disk.mdisc_rom);
    memset(m->disk.jasmin_rom, 0x4A, sizeof m->disk.jasmin_rom);
    via_init_main(m.get());
    ay_init(&m->ay, m.get());
    ay_wiring_install(m.get());
    mem_map_install(m.get());
    m->fdc_fitted = drive != DRV_PRAVETZ;
    disk_interface_install(m.get());
    disk_interface_reset(m.get(), DISK_POWER_ON);
    mem_map_refresh(m.get());
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    // Two sides, because the BD500 test reads its sector from side 1.
    const Bytes disk = test_mfm_disk(2, 4, 9, 1);
    std::string error;
    // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(disk_load_mfm(img.get(), disk.data(), disk.size(), "test", &error)) << error;
    fdc_insert(&m->fdc, 1, std::move(img));
    return m;
}

// Assembles `source` at $0500 with xa65; empty when the assembler is missing.
Bytes assemble(const std::string& source)
{
    TempDir dir;
    const std::string s = dir.path + "/p.s", o = dir.path + "/p.bin";
    FILE* f = std::fopen(s.c_str(), "w");
    if (!f) return {};
    // The origin must agree with the address run() copies the program to, or its absolute jumps
    // would go astray.
    std::fprintf(f, "*=$0500\n%s", source.c_str());
    std::fclose(f);
    const ProgramResult r = run_program({"/usr/bin/xa", "-o", o, s}, dir.path);
    if (r.exit_code != 0) return {};
    const std::string bin = read_file(o);
    return Bytes(bin.begin(), bin.end());
}

// Runs the program until it reaches its closing `end jmp end`, the chips clocked per
// instruction as the frame run does (the WD1793 through its lazy catch-up).
void run(Machine* m, const Bytes& prog, long max_cycles = 2000000)
{
    std::memcpy(m->mem + 0x0500, prog.data(), prog.size());
    m->cpu.next_pc = 0x0500;
    m->cpu.flag_i = 1;
    // The closing jmp takes three bytes, so it starts three before the end: a 6-byte program stops
    // at $0503. The program must therefore end with that jump and cannot be empty.
    const uint16_t end = static_cast<uint16_t>(0x0500 + prog.size() - 3);
    for (long c = 0; c < max_cycles && m->cpu.next_pc != end;) {
        cpu_prestep(&m->cpu, 0, nullptr);
        // The instruction's cycles are credited to the controller before cpu_exec carries it out,
        // so a register access finds the disk already moved on by that time.
        m->fdc_pending += static_cast<unsigned>(m->cpu.inst_cycles);
        if (m->fdc_pending >= m->fdc_limit) fdc_sync(m);
        c += m->cpu.inst_cycles;
        cpu_exec(&m->cpu);
    }
    // Tells a finished program from one that used up max_cycles in a polling loop. A failure here
    // returns from run() only, so the calling test carries on with its own checks.
    ASSERT_EQ(m->cpu.next_pc, end) << "the program did not finish";
}

TEST(DiskInterfaces, Bd500RegistersRomEnableAndPolledTransfer)
{
    // A missing assembler skips the test, whereas source that does not assemble comes back empty
    // and fails it below.
    if (!file_exists("/usr/bin/xa")) GTEST_SKIP() << "missing /usr/bin/xa";
    const Bytes prog = assemble(R"(
 lda #$60       ; drive 1, side 1
 sta $031A
 lda $031A
 sta $10
 lda #$00       ; restore, then poll INTRQ (bit 6 of $0312)
 sta $0320
w1 lda $0312
 and #$40
 beq w1
 lda $0320
 sta $11
 lda #$02
 sta $0322
 lda #$80       ; read sector 2, polling DRQ (bit 7)
 sta $0320
 ldx #0
w2 lda $0312
 bmi got
 and #$40
 beq w2
 jmp done
got lda $0323
 sta $0600,x
 inx
 jmp w2
done lda $0320
 sta $12
 stx $13
 lda $0314      ; ROM disabled, the BD500 ROM or RAM at $E000
 lda $0316
 lda $E000
 sta $14
 lda $0317
 lda $E000
 sta $15
 lda $0313      ; system ROM back
 lda $E000
 sta $16
end jmp end
)");
    ASSERT_FALSE(prog.empty());
    MachinePtr m = make_machine(DRV_BD500);
    m->opt.rom16 = 0;
    // RAM beneath the ROMs gets a value that no ROM is filled with, so the read at $E000 cannot be
    // mistaken for either of them.
    m->mem[0xE000] = 0x77;
    run(m.get(), prog);
    const uint8_t* z = m->mem;
    // Drive 1, side 1 gives (1 x 2 + 1) x 32 = 96, which is $60.
    EXPECT_EQ(z[0x10], 0x60) << "(drive x 2 + side) x 32";
    EXPECT_EQ(z[0x11] & 0x11, 0x00) << "restore done, not busy";
    // Mask $1D keeps record not found, CRC error, lost data and busy. The restore above is masked
    // with $11, seek error and busy.
    EXPECT_EQ(z[0x12] & 0x1D, 0x00) << "sector read without error";
    // X also stays 0 when no byte arrives, so the pattern comparison on the next line is what
    // proves the transfer.
    EXPECT_EQ(z[0x13], 0) << "256 bytes (X wrapped)";
    for (int k = 0; k < 256; ++k) ASSERT_EQ(z[0x600 + k], test_pattern(0, 1, 2, k)) << k;
    EXPECT_EQ(z[0x14], 0x77) << "ROM off: RAM at $E000";
    EXPECT_EQ(z[0x15], 0x5B) << "ROM on: the BD500 ROM";
    EXPECT_EQ(z[0x16], 0xC1) << "system ROM";
    EXPECT_EQ(m->cpu.irq_lines & IRQ_DISK, 0) << "the BD500 never interrupts";
}

TEST(DiskInterfaces, MicrodiscRaisesIrqOnIntrqWhenEnabledAndStatusClearsIt)
{
    if (!file_exists("/usr/bin/xa")) GTEST_SKIP() << "missing /usr/bin/xa";
    const Bytes prog = assemble(R"(
 lda #$22       ; drive 1, ROM kept, IRQ off
 sta $0314
 lda #$00
 sta $0310
w1 lda $0314
 bmi w1
 lda $0314
 sta $10
 lda #$23       ; IRQ enabled while INTRQ is active, raised at once
 sta $0314
end jmp end
)");
    ASSERT_FALSE(prog.empty());
    MachinePtr m = make_machine(DRV_MICRODISC);
    run(m.get(), prog);
    EXPECT_EQ(m->mem[0x10], 0x7F) << "$0314 bit 7 low while INTRQ is active";
    // INTRQ was already active when $23 was written, so the interrupt follows the line's level and
    // does not wait for a new edge. It is still raised here because the program ends without
    // reading the status.
    EXPECT_EQ(m->cpu.irq_lines & IRQ_DISK, IRQ_DISK);
    EXPECT_EQ(m->fdc.cur_drive, 1);
    EXPECT_EQ(m->romdis, 0) << "bit 1 set keeps the system ROM";
    m->cpu.write(&m->cpu, 0x0314, 0x22);
    (void)m->cpu.read(&m->cpu, 0x0310);
    EXPECT_EQ(m->cpu.irq_lines & IRQ_DISK, 0) << "reading the status clears INTRQ";
    // $0314 shows INTRQ even with the interrupt disabled, as the w1 loop relied on, so bit 7 going
    // high shows that the line itself has dropped.
    EXPECT_EQ(m->cpu.read(&m->cpu, 0x0314), 0xFF);
}

TEST(DiskInterfaces, JasminSideOverlayRomDisableAndDrqInterrupt)
{
    if (!file_exists("/usr/bin/xa")) GTEST_SKIP() << "missing /usr/bin/xa";
    const Bytes prog = assemble(R"(
 sta $03FD      ; drive 1
 lda #1
 sta $03F8      ; side 1, read back
 lda $03F8
 sta $10
 lda #0
 sta $03F8
 sta $03F4      ; restore
w1 lda $03F4
 and #1
 bne w1
 lda #3
 sta $03F6
 lda #$80       ; read sector 3, taking each byte at DRQ (status bit 1)
 sta $03F4
 ldx #0
w2 lda $03F4
 tay
 and #2
 beq nod
 lda $03F7
 sta $0600,x
 inx
 jmp w2
nod tya
 and #1
 bne w2
 stx $11
 sty $12
 lda #1         ; overlay RAM over the system ROM
 sta $03FA
 lda $C000
 sta $13
 lda $03FA
 sta $14
 lda #0
 sta $03FA
 lda #1         ; ROM disabled, the the Jasmin ROM at $F800, RAM below it
 sta $03FB
 lda $F800
 sta $15
 lda $C000
 sta $16
 lda #0
 sta $03FB
 lda $F800
 sta $17
end jmp end
)");
    ASSERT_FALSE(prog.empty());
    MachinePtr m = make_machine(DRV_JASMIN);
    m->mem[0xC000] = 0x66;
    run(m.get(), prog);
    const uint8_t* z = m->mem;
    EXPECT_EQ(z[0x10], 1) << "$03F8 reads the side back";
    EXPECT_EQ(z[0x11], 0) << "256 bytes (X wrapped)";
    // Y holds the last status read, saved before the AND destroyed it. The loop tests DRQ before
    // busy, so it leaves only when no byte waits and the command is over.
    EXPECT_EQ(z[0x12] & 0x1D, 0x00) << "read without error";
    for (int k = 0; k < 256; ++k) ASSERT_EQ(z[0x600 + k], test_pattern(0, 0, 3, k)) << k;
    EXPECT_EQ(z[0x13], 0x66) << "overlay: RAM at $C000";
    EXPECT_EQ(z[0x14], 1);
    EXPECT_EQ(z[0x15], 0x4A) << "ROM disabled: the Jasmin ROM at $F800";
    EXPECT_EQ(z[0x16], 0x66) << "and RAM at $C000";
    EXPECT_EQ(z[0x17], 0xC1) << "system ROM back";
    EXPECT_EQ(m->fdc.cur_drive, 1);

    // The Jasmin interrupts on DRQ (its INTRQ is not wired).
    m->cpu.write(&m->cpu, 0x03F6, 1);
    m->cpu.write(&m->cpu, 0x03F4, 0x80);
    // No program runs here, so the disk is turned by hand, one cycle at a time, to stop as soon as
    // DRQ rises with the byte still untaken. The two-revolution bound lets a missing DRQ fail the
    // check below instead of hanging.
    for (int c = 0; c < 2 * FDC_REVOLUTION_CYCLES && !(m->fdc.status & FDC_ST_DRQ); ++c) {
        m->fdc_pending += 1;
        fdc_sync(m.get());
    }
    EXPECT_EQ(m->cpu.irq_lines & IRQ_DISK, IRQ_DISK) << "DRQ raises IRQ";
    (void)m->cpu.read(&m->cpu, 0x03F7);
    EXPECT_EQ(m->cpu.irq_lines & IRQ_DISK, 0) << "taking the byte lowers it";
}

// A Pravetz 8D disk in drive 1: stepping the phases moves the head by half tracks (the address
// fields read through the latch name the track), a written nibble marks the tracks, and
// switching the motor off folds them back into the sector image.
TEST(DiskInterfaces, PravetzPhasesLatchNibblesAndMotorOffFlush)
{
    if (!file_exists("/usr/bin/xa")) GTEST_SKIP() << "missing /usr/bin/xa";
    const Bytes steps = assemble(R"(
 lda $031B      ; drive 1
 lda $0319      ; motor on
 lda $031C      ; Q6 off
 lda $031E      ; Q7 off, the latch reads nibbles
 lda $0313      ; phase 1 on, off; phase 2 on, off, two half tracks in
 lda $0312
 lda $0315
 lda $0314
 ldx #0
r1 lda $031C
 sta $0600,x
 inx
 bne r1
 lda $031D      ; Q6 on, Q7 off, the motor state
 lda $031E
 sta $10
 lda $031C
 lda $0313      ; phase 1, then phase 0, back to track 0
 lda $0311
 ldx #0
r2 lda $031C
 sta $0700,x
 inx
 bne r2
end jmp end
)");
    // The byte to write is the one stored at $031F, the access that also turns Q7 on. The last
    // read turns Q7 off again and so leaves write mode.
    const Bytes write = assemble(R"(
 lda $031D      ; Q6 on, then Q7 on, a nibble written at the head
 lda #$FF
 sta $031F
 lda $031C      ; Q6 off with Q7 on, the write latch is ready again
 sta $10
 lda $031E
end jmp end
)");
    // Kept apart from the write so that the test can look at the marked tracks before the motor
    // stops.
    const Bytes off = assemble(R"(
 lda $0318      ; motor off
end jmp end
)");
    ASSERT_FALSE(steps.empty() || write.empty() || off.empty());
    MachinePtr m = make_machine(DRV_PRAVETZ);
    Bytes sectors(PRAVETZ_IMAGE_SIZE);
    // Adding the page number makes 256-byte pages differ: byte 256 is 1792 + 1 = 1793, stored as
    // 1, while byte 0 is 0. A sector folded back into the wrong place would then show.
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<uint8_t>(i * 7 + i / 256);
    auto img = std::make_unique<DiskImage>();
    disk_image_init(img.get());
    std::string error;
    ASSERT_TRUE(disk_load_bytes(img.get(), sectors.data(), sectors.size(), 1, "p.dsk", &error)) << error;
    // Replaces the MFM disk that make_machine put in drive 1; the Pravetz drive is told of the new
    // image only once it is in place.
    fdc_insert(&m->fdc, 1, std::move(img));
    pravetz_drive_loaded(m.get(), 1);

    run(m.get(), steps);
    EXPECT_EQ(m->fdc.cur_drive, 1);
    // Checked before the next program runs, which stores its own result in $10.
    EXPECT_EQ(m->mem[0x10], 0x20) << "Q6 on: the motor runs";
    // An address field: D5 AA 96, then volume, track, sector and check, each in 4-and-4 code.
    auto track_seen = [&](uint16_t at) {
        // The bound keeps b[6] inside the 256 captured bytes. A capture without an address field
        // gives -1, which matches no track.
        for (int k = 0; k + 7 < 256; ++k) {
            const uint8_t* b = m->mem + at + k;
            if (b[0] != 0xD5 || b[1] != 0xAA || b[2] != 0x96) continue;
            EXPECT_EQ((b[3] << 1 | 1) & b[4], PRAVETZ_VOLUME);
            // The first byte carries the odd bits and the second the even ones. Track 1 is stored
            // as AA AB: AA shifted left with a 1 added is $155, and AND with AB leaves 1.
            return (b[5] << 1 | 1) & b[6];
        }
        return -1;
    };
    EXPECT_EQ(track_seen(0x0600), 1) << "two half tracks in: track 1";
    EXPECT_EQ(track_seen(0x0700), 0) << "and back out to track 0";

    // Writing $FF over a gap byte that is already $FF marks the track as written without altering
    // any sector, so the folded image can be compared with the original.
    m->disk.pravetz[1].byte_pos = 0;   // the head at the start of the track: its gap of FF
    run(m.get(), write);
    EXPECT_EQ(m->mem[0x10], 0x80) << "the latch's write-ready state";
    ASSERT_TRUE(m->disk.pravetz[1].nib->tracks_written);
    EXPECT_TRUE(disk_modified(m.get(), 1));
    run(m.get(), off);
    EXPECT_EQ(m->disk.pravetz[1].motor, 0);
    EXPECT_FALSE(m->disk.pravetz[1].nib->tracks_written) << "motor off folds the nibbles back";
    const DiskImage* back = m->fdc.disks[1].get();
    // The length has to match first, or memcmp could read past the end of a shorter image.
    ASSERT_EQ(back->data_len, sectors.size());
    EXPECT_EQ(std::memcmp(back->data.get(), sectors.data(), sectors.size()), 0) << "the gap held FF already";
}

} // namespace
