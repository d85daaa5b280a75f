// The frame run's run loop against stepping every instruction through the prestep and the
// execution with the chips clocked between them: two machines run the same program, one each
// way, and must agree after every frame on the CPU, the cycle count, the VIAs, the AY and the
// picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "support/machine_ptr.h"

namespace {

const std::string kRom = std::string(VM_SHARED_DIR) + "/roms/basic11b.rom";
const std::string kTape = std::string(VM_SHARED_DIR) + "/testdata/media/Oricium12.tap";
const std::string kDisk = std::string(VM_SHARED_DIR) + "/testdata/media/SEDORIC4.DSK";
const std::string kMicrodisc = std::string(VM_SHARED_DIR) + "/roms/microdis";

// The shared ROM beside our patch file (the tape traps come from it), in a folder of the test's.
class RunLoopVsStepping : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kRom)) GTEST_SKIP() << "missing " << kRom;
        dir_ = (std::filesystem::temp_directory_path() / ("velmarune-runloop-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir_);
        std::filesystem::create_symlink(kRom, dir_ + "/basic11b.rom");
        std::filesystem::copy_file(std::string(VM_SOURCE_DIR) + "/roms/basic11b.pch", dir_ + "/basic11b.pch");
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    MachinePtr boot(int stepping, const char* typed, const std::string& tape, const std::string& disk) const
    {
        MachinePtr m(new Machine{});
        startup_defaults(m.get());
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/basic11b", dir_.c_str());
        m->opt.turbotape = 1;
        StartupOptions o;
        startup_options_defaults(&o);
        if (typed) o.type_text = typed;
        o.tape_path = tape;
        if (!disk.empty()) {
            std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s", kMicrodisc.c_str());
            o.drive_given = 1;
            o.drive = DRV_MICRODISC;
            o.disk_path = disk;
        }
        if (!startup_machine(m.get(), &o)) return nullptr;
        m->force_stepping = stepping;
        return m;
    }

    // Runs both ways for `frames` frames, comparing after each; leaves the run loop's machine.
    void compare(const char* typed, const std::string& tape, int frames, MachinePtr* out = nullptr,
                 const std::string& disk = "") const
    {
        MachinePtr fast = boot(0, typed, tape, disk), stepped = boot(1, typed, tape, disk);
        ASSERT_TRUE(fast && stepped);
        for (int f = 0; f < frames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            ASSERT_EQ(run_frames(fast.get(), 1), 1);
            ASSERT_EQ(run_frames(stepped.get(), 1), 1);
            const Cpu6502 &a = fast->cpu, &b = stepped->cpu;
            ASSERT_EQ(a.cycle_count, b.cycle_count);
            ASSERT_EQ(a.next_pc, b.next_pc);
            ASSERT_EQ(a.raster_cycles, b.raster_cycles);
            ASSERT_EQ(cpu_status(&a), cpu_status(&b));
            ASSERT_EQ(a.a, b.a);
            ASSERT_EQ(a.x, b.x);
            ASSERT_EQ(a.y, b.y);
            ASSERT_EQ(a.sp, b.sp);
            ASSERT_EQ(a.irq_lines, b.irq_lines);
            ASSERT_EQ(fast->via_pending, stepped->via_pending);
            ASSERT_EQ(fast->via.t1c, stepped->via.t1c);
            ASSERT_EQ(fast->via.t2c, stepped->via.t2c);
            ASSERT_EQ(fast->via.ifr, stepped->via.ifr);
            ASSERT_EQ(fast->ay.emu_time, stepped->ay.emu_time);
            ASSERT_EQ(fast->ay.write_count, stepped->ay.write_count);
            ASSERT_EQ(std::memcmp(fast->ay.regs, stepped->ay.regs, sizeof fast->ay.regs), 0);
            ASSERT_EQ(std::memcmp(fast->ay.snd_regs, stepped->ay.snd_regs, sizeof fast->ay.snd_regs), 0);
            ASSERT_EQ(fast->tape_stream.tape_pos, stepped->tape_stream.tape_pos);
            ASSERT_EQ(fast->fdc.status, stepped->fdc.status);
            ASSERT_EQ(fast->fdc.track, stepped->fdc.track);
            ASSERT_EQ(fast->fdc.sector, stepped->fdc.sector);
            ASSERT_EQ(std::memcmp(fast->ula.frame_buffer, stepped->ula.frame_buffer, ULA_FRAME_BYTES), 0);
            ASSERT_EQ(std::memcmp(fast->mem, stepped->mem, 0x10000), 0);
        }
        if (out) *out = std::move(fast);
    }

    std::string dir_;
};

TEST_F(RunLoopVsStepping, RomBoot) { compare(nullptr, "", 150); }

TEST_F(RunLoopVsStepping, BusyBasicLoop)
{
    compare("10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r", "", 500);
}

// Runs go on across the VIA's accesses: these move its timers' next events (the IRQ timer's
// latch, the second timer restarted) and read the counters back at their own cycles.
TEST_F(RunLoopVsStepping, ViaTimerWrites)
{
    compare("10 POKE #306,RND(1)*200:POKE #308,RND(1)*99:POKE #309,0\r"
            "20 A=PEEK(#304)+PEEK(#308)+PEEK(#30D):PRINT A\r30 GOTO 10\rRUN\r",
            "", 500);
}

// The 6502's dummy accesses where the VIA sees them, over and over from BASIC: page-crossing
// reads from $03F4,X and ($30),Y (whose un-carried address is timer 1's counter), ASL on IFR
// and DEC on timer 1's latch (the old value written before the result).
TEST_F(RunLoopVsStepping, DummyAccessesOnTheIoPage)
{
    MachinePtr m;
    compare("10 FOR I=0 TO 15:READ A:POKE 1024+I,A:NEXT:POKE 48,244:POKE 49,3\r"
            "20 CALL 1024:PRINT PEEK(1028);:GOTO 20\r"
            "30 DATA 162,16,189,244,3,160,16,177,48,14,13,3,206,6,3,96\rRUN\r",
            "", 500, &m);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mem[0x040F], 96) << "the routine is in place";
    const std::string screen(reinterpret_cast<const char*>(m->mem + 0xBB80), 28 * 40);
    EXPECT_EQ(screen.find("ERROR"), std::string::npos);
}

TEST_F(RunLoopVsStepping, TurboTapeLoad)
{
    if (!std::filesystem::exists(kTape)) GTEST_SKIP() << "missing " << kTape;
    MachinePtr m;
    compare(nullptr, kTape, 400, &m);
    ASSERT_TRUE(m);
    EXPECT_GE(m->tape_stream.tape_pos, m->tape.tape_len - 1);  // the whole tape was read
}

// Sedoric boots from a Microdisc and lists its disk: the DOS polls the controller's lines and
// registers between every two bytes of each sector.
TEST_F(RunLoopVsStepping, SedoricBootAndDirectory)
{
    if (!std::filesystem::exists(kDisk) || !std::filesystem::exists(kMicrodisc + ".rom"))
        GTEST_SKIP() << "missing " << kDisk << " or " << kMicrodisc;
    MachinePtr m;
    compare("DIR\r", "", 300, &m, kDisk);
    ASSERT_TRUE(m);
    const std::string screen(reinterpret_cast<const char*>(m->mem + 0xBB80), 28 * 40);
    EXPECT_NE(screen.find("SEDORIC"), std::string::npos);   // the DOS booted and
    EXPECT_NE(screen.find("DIR"), std::string::npos);       // took the command
}

} // namespace
