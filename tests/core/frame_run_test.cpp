// The frame run on a whole machine: the overclocked loop's timing, the tape traps' Twilighte gate
// and the VIA's catching up before the line that ends a frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/emulator.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/rom_patches.h"
#include "core/startup.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

constexpr uint16_t LOOP_END = 0xFFF0;       // JMP $C000 after a sled of NOPs from $C000
constexpr uint16_t TRAP_IN_SLED = 0xC100;   // a trap address the sled runs through every pass
constexpr int FRAME_CYCLES = 312 * 64;      // a 50 Hz frame

// An Atmos whose ROM is NOPs from $C000 to $FFEF and a jump back: it runs forever, two cycles
// per instruction but for one jump in 8185 instructions.
struct Rig {
    TempDir dir;
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    TestHost host;
    Rig()
    {
        startup_defaults(m.get());
        host.install(m.get());
        std::vector<uint8_t> rom(16384, 0xEA);
        const size_t jmp = LOOP_END - 0xC000;
        rom[jmp] = 0x4C;
        rom[jmp + 1] = 0x00;
        rom[jmp + 2] = 0xC0;
        for (size_t i = rom.size() - 6; i < rom.size(); i += 2) {
            rom[i] = 0x00;
            rom[i + 1] = 0xC0;
        }
        const std::string base = dir.path + "/loop";
        FILE* f = std::fopen((base + ".rom").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(rom.data(), 1, rom.size(), f);
            std::fclose(f);
        }
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", base.c_str());
        EXPECT_TRUE(ula_init(m.get()));
        EXPECT_TRUE(machine_init(m.get(), MACH_ATMOS, 1));
    }
    ~Rig()
    {
        machine_shutdown(m.get());
        ula_free(m.get());
    }
    void overclock(int shift)
    {
        m->overclock_shift = shift;
        m->overclock_mult = 1 << shift;
    }
    // The turbo-load traps, with the search for the synchronisation bytes at TRAP_IN_SLED; the
    // other addresses lie where the program never goes.
    void set_read_traps()
    {
        m->opt.turbotape = 1;
        RomPatches& p = m->patches;
        rom_patches_reset(&p);
        p.tt_getsync_pc = TRAP_IN_SLED;
        p.tt_getsync_end_pc = 0x1000;
        p.tt_getsync_loop_pc = 0x1010;
        p.tt_readbyte_pc = 0x1020;
        p.tt_readbyte_end_pc = 0x1030;
        p.tt_readbyte_storebyte_addr = 0x2F;
        p.tt_readbyte_storezero_addr = 0x02B1;
        rom_patches_finish(&p);
        ASSERT_TRUE(p.read_traps_valid);
    }
    // Timer 1 one-shot from $FFFF: what it has counted down is the VIA's time.
    void start_via_clock()
    {
        device_sync<DEV_VIA>(m.get());
        via_write(&m->via, VIA_ACR, 0x00);
        via_write(&m->via, VIA_T1C_L, 0xFF);
        via_write(&m->via, VIA_T1C_H, 0xFF);
        device_touched<DEV_VIA>(m.get());
    }
    unsigned via_time()
    {
        device_sync<DEV_VIA>(m.get());
        return 0xFFFFu - m->via.t1c;
    }
};

// Overclocked by 2 or 4, the CPU runs that many instructions for each slice of chip time: a
// frame still takes a frame's worth of VIA and ULA time, and the CPU does 2 or 4 times the work.
TEST(FrameRun, OverclockScalesCpuCyclesNotChipTime)
{
    for (int shift : {0, 1, 2}) {
        Rig r;
        r.overclock(shift);
        ASSERT_EQ(run_frames(r.m.get(), 2), 2) << shift;    // the 50 Hz geometry is in place
        r.start_via_clock();
        const uint32_t cycles0 = r.m->cpu.cycle_count;
        const uint32_t frames0 = r.m->ula.frame_count;
        constexpr int FRAMES = 3;
        ASSERT_EQ(run_frames(r.m.get(), FRAMES), FRAMES) << shift;
        EXPECT_EQ(r.m->run_state, RUN_EMULATING);
        EXPECT_EQ(r.m->ula.frame_count - frames0, static_cast<uint32_t>(FRAMES));
        const double chip = r.via_time();
        const double cpu = r.m->cpu.cycle_count - cycles0;
        EXPECT_NEAR(chip, FRAMES * FRAME_CYCLES, 16) << "shift " << shift;
        EXPECT_NEAR(cpu / chip, static_cast<double>(1 << shift), 0.01) << "shift " << shift;
        EXPECT_GE(r.m->cpu.pc, 0xC000) << "still in the loop";
        EXPECT_LE(r.m->cpu.pc, LOOP_END);
    }
}

// In run_frame the tape traps wait while the Twilighte board is enabled; the overclocked run has
// no such gate.
TEST(FrameRun, TapeTrapsAndTheTwilighteBoard)
{
    struct Case { int twilighte, shift, fires; };
    const Case cases[] = {
        {0, 0, 1},
        {1, 0, 0},
        {0, 1, 1},
        {1, 1, 1},
    };
    for (const Case& c : cases) {
        Rig r;
        r.set_read_traps();
        r.m->twilighte_enabled = c.twilighte;
        r.overclock(c.shift);
        ASSERT_EQ(r.m->tape_deck.saved_sp, -1);
        ASSERT_EQ(run_frames(r.m.get(), 1), 1);
        // The search's entry keeps the stack pointer when its trap fires.
        EXPECT_EQ(r.m->tape_deck.saved_sp, c.fires ? r.m->cpu.sp : -1)
            << "twilighte " << c.twilighte << " shift " << c.shift;
    }
}

// The VSync countdown restarts at the line that ends a frame. The cycles before that line are
// clocked first: counted after the restart, they would swallow the whole countdown, and CB1
// (the VSync line with "vsynchack" on) would never go low.
TEST(FrameRun, VsyncCountdownStartsAfterTheFramesCycles)
{
    for (int shift : {0, 1}) {
        Rig r;
        r.overclock(shift);
        r.m->opt.vsynchack = 1;
        ASSERT_EQ(run_frames(r.m.get(), 2), 2);
        device_sync<DEV_VIA>(r.m.get());
        EXPECT_GT(r.m->ula.vsync_count, 200) << "just restarted, shift " << shift;
        via_write(&r.m->via, VIA_IFR, 0x7F);
        ASSERT_EQ(run_frames(r.m.get(), 1), 1);
        device_sync<DEV_VIA>(r.m.get());
        EXPECT_TRUE(via_peek(&r.m->via, VIA_IFR) & VIA_INT_CB1) << "a falling edge on CB1, shift " << shift;
    }
}

} // namespace
