// The real Atmos ROM with our patch file saving and loading through the tape deck: a program
// recorded as tape output and played back through CB1, with and without turbo tape, and WAV
// recordings of many sample formats loading the same bytes into memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine_setup.h"
#include "core/machine.h"
#include "core/memory_map.h"
#include "support/machine_ptr.h"
#include "core/startup.h"
#include "input/keyboard.h"
#include "support/run_program.h"
#include "support/tape_synth.h"
#include "tape/tape_output.h"
#include "tape/tape_transport.h"
#include "video/screen_dump.h"

namespace {

// A run directory of its own: the shared Atmos ROM, our patch file, an empty tapes folder.
struct RunDir {
    TempDir dir;
    std::string missing;
    bool ok;
    RunDir()
    {
        ok = link_shared_roms(dir.path, {"basic11b"}, &missing);
        std::filesystem::create_directories(dir.path + "/tapes");
        std::error_code ec;
        std::filesystem::copy_file(std::string(VM_SOURCE_DIR) + "/roms/basic11b.pch", dir.path + "/roms/basic11b.pch", ec);
    }
    std::string tapes() const { return dir.path + "/tapes"; }

    MachinePtr boot(int turbotape) const
    {
        MachinePtr m(new Machine{});
        startup_defaults(m.get());
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", dir.path.c_str());
        std::snprintf(m->opt.tapepath, sizeof m->opt.tapepath, "%s", tapes().c_str());
        m->opt.turbotape = turbotape;
        StartupOptions o;
        startup_options_defaults(&o);
        if (!startup_machine(m.get(), &o)) return nullptr;
        run(m.get(), 150);   // to the Ready prompt
        return m;
    }

    static void run(Machine* m, int frames) { run_frames(m, frames); }

    // Runs until the typed command has started and the motor has then been off for 40
    // frames (a CSAVE or CLOAD is over). Returns the frames it took, -1 past `max_frames`.
    static int run_through_tape_command(Machine* m, int max_frames)
    {
        int quiet = 0;
        for (int f = 0; f < max_frames; ++f) {
            run(m, 1);
            quiet = (m->tape_motor || key_queue_pending(m->kbd)) ? 0 : quiet + 1;
            if (quiet >= 40) return f;
        }
        return -1;
    }
};

constexpr const char* PROGRAM = "10 REM TAPE ROUND TRIP\r20 FOR I=1 TO 3:PRINT I*7:NEXT\r";

struct RecordCase {
    const char* name;
    int turbo_save;    // turbo tape while saving: the bytes go into an embedded block
    int turbo_load;
};

class RecordingRoundTrip : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordingRoundTrip, ProgramSavedToOrtLoadsBackIntoAFreshMachine)
{
    const RecordCase& c = GetParam();
    RunDir run;
    if (!run.ok) GTEST_SKIP() << "missing " << run.missing;
    {
        MachinePtr m = run.boot(c.turbo_save);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->patches.write_traps_valid, 1);
        ASSERT_EQ(tape_output_start(m.get(), (run.tapes() + "/rec").c_str()), 1);
        key_queue_append(m.get(), PROGRAM);
        key_queue_append(m.get(), "CSAVE\"PROG\"\r");
        ASSERT_GE(RunDir::run_through_tape_command(m.get(), 3000), 0) << screen_text(m.get());
        tape_output_stop(m.get());
    }
    EXPECT_FALSE(file_exists(run.tapes() + "/PROG.tap"));
    const std::string ort = read_file(run.tapes() + "/rec.ort");
    ASSERT_GT(ort.size(), 5u);
    EXPECT_EQ(ort.substr(0, 4), std::string("ORT", 4));
    // Embedded blocks only when turbo tape took the bytes.
    EXPECT_EQ(ort.find("\xFF\x00", 5) != std::string::npos && ort.find("PROG") != std::string::npos, c.turbo_save == 1);

    MachinePtr m = run.boot(c.turbo_load);
    ASSERT_TRUE(m);
    ASSERT_EQ(tape_insert(m.get(), (run.tapes() + "/rec.ort").c_str()), 1);
    key_queue_append(m.get(), "CLOAD\"\"\r");
    ASSERT_GE(RunDir::run_through_tape_command(m.get(), 3000), 0) << screen_text(m.get());
    key_queue_append(m.get(), "LIST\rRUN\r");
    RunDir::run(m.get(), 150);
    const std::string screen = screen_text(m.get());
    EXPECT_NE(screen.find("10 REM TAPE ROUND TRIP"), std::string::npos) << screen;
    EXPECT_NE(screen.find("20 FOR I=1 TO 3:PRINT I*7:NEXT"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" 21"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Errors"), std::string::npos) << screen;
}

const RecordCase RECORD_CASES[] = {
    {"real_time_save_real_time_load", 0, 0},
    {"turbo_save_real_time_load", 1, 0},
    {"turbo_save_turbo_load", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Tape, RecordingRoundTrip, testing::ValuesIn(RECORD_CASES),
                         [](const testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// --- WAV recordings ---------------------------------------------------------------------------

struct WavCase {
    const char* name;
    TapeWavFormat format;
    int turbotape;
};

class WavLoad : public testing::TestWithParam<WavCase> {};

TEST_P(WavLoad, RecordingLoadsTheSameBytesIntoMemory)
{
    const WavCase& c = GetParam();
    RunDir run;
    if (!run.ok) GTEST_SKIP() << "missing " << run.missing;
    constexpr uint16_t START = 0x6000;
    std::vector<uint8_t> data(300);
    uint32_t x = 12345;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const std::vector<uint8_t> tap = tape_synth_program("WAVE", START, data);
    const std::vector<uint8_t> wav = tape_synth_wav(tape_synth_halves(tap.data(), tap.size(), 80), c.format);
    const std::string path = run.tapes() + "/wave.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);

    MachinePtr m = run.boot(c.turbotape);
    ASSERT_TRUE(m);
    ASSERT_EQ(tape_insert(m.get(), path.c_str()), 1);
    key_queue_append(m.get(), "CLOAD\"\"\r");
    ASSERT_GE(RunDir::run_through_tape_command(m.get(), 2000), 0) << screen_text(m.get());
    EXPECT_EQ(std::vector<uint8_t>(m->mem + START, m->mem + START + data.size()), data);
    EXPECT_EQ(screen_text(m.get()).find("Errors"), std::string::npos) << screen_text(m.get());
}

const WavCase WAV_CASES[] = {
    {"mono8_44100", {44100, 8, 1, 0, 1}, 0},
    {"mono16_44100", {44100, 16, 1, 0, 1}, 0},
    {"stereo8_44100_right", {44100, 8, 2, 1, 1}, 0},
    {"stereo16_44100_left", {44100, 16, 2, 0, 1}, 0},
    {"mono8_22050", {22050, 8, 1, 0, 1}, 0},
    {"mono16_22050", {22050, 16, 1, 0, 0}, 0},
    {"stereo8_22050_left", {22050, 8, 2, 0, 0}, 0},
    {"stereo16_22050_right", {22050, 16, 2, 1, 1}, 0},
    {"mono16_44100_turbo", {44100, 16, 1, 0, 1}, 1},
    {"stereo8_22050_turbo", {22050, 8, 2, 1, 1}, 1},
};

INSTANTIATE_TEST_SUITE_P(Tape, WavLoad, testing::ValuesIn(WAV_CASES),
                         [](const testing::TestParamInfo<WavCase>& i) { return std::string(i.param.name); });

// --- Patch files at machine set-up ------------------------------------------------------------

void write_text(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Each system ROM's patch file is read right after the ROM: its traps come and go with it,
// and its patch lines change the image just loaded (on the Telestrat, the bank's own).
TEST(TapePatchFiles, ReadAfterEachSystemRomAndGoneWithIt)
{
    RunDir run;
    std::string missing;
    if (!run.ok || !link_shared_roms(run.dir.path, {"basic10", "telmon24", "hyperbas", "teleass"}, &missing))
        GTEST_SKIP() << "missing " << (missing.empty() ? run.missing : missing);
    const std::string roms = run.dir.path + "/roms/";
    MachinePtr m = run.boot(1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->patches.read_traps_valid, 1);
    EXPECT_EQ(m->patches.tt_getsync_pc, 0xE735);

    // The genuine Oric-1 ROM with no patch file beside it finds ours by its content; a copy
    // with one byte changed matches none and has no traps at all.
    std::snprintf(m->opt.oric1rom, sizeof m->opt.oric1rom, "%sbasic10", roms.c_str());
    ASSERT_EQ(machine_switch(m.get(), MACH_ORIC1 | (0xFFFFu << 16)), 1);
    EXPECT_EQ(m->patches.name_traps_valid + m->patches.read_traps_valid + m->patches.write_traps_valid, 3);
    EXPECT_EQ(m->patches.tt_getsync_pc, 0xE696);
    EXPECT_EQ(m->patches.fd_getname_addr, 0x35);
    std::string changed = read_file(roms + "basic10.rom");
    changed[0] = static_cast<char>(changed[0] ^ 1);
    write_text(roms + "changed.rom", changed);
    std::snprintf(m->opt.oric1rom, sizeof m->opt.oric1rom, "%schanged", roms.c_str());
    ASSERT_EQ(machine_switch(m.get(), MACH_ORIC1 | (0xFFFFu << 16)), 1);
    EXPECT_EQ(m->patches.name_traps_valid + m->patches.read_traps_valid + m->patches.write_traps_valid, 0);
    EXPECT_EQ(m->patches.tt_getsync_pc, -1);
    EXPECT_EQ(m->patches.fd_getname_addr, -1);

    // A Telestrat bank with a patch file of its own: one byte of bank 7 changed, a keymap.
    write_text(roms + "telmon24.pch", "keymap = azerty\n$0000:A5\ntt_putbyte_pc = $C100\ntt_putbyte_end_pc = $C110\n");
    for (int n : {5, 6, 7}) {
        static const char* names[] = {"teleass", "hyperbas", "telmon24"};
        std::snprintf(m->opt.telebank[n], sizeof m->opt.telebank[n], "%s%s", roms.c_str(), names[n - 5]);
    }
    ASSERT_EQ(machine_switch(m.get(), MACH_TELESTRAT), 1);
    EXPECT_EQ(m->tele_banks[7].mem[0], 0xA5);
    EXPECT_NE(m->tele_banks[6].mem[0], 0xA5);
    EXPECT_EQ(m->kbd.kbd_layout, 1);
    EXPECT_EQ(m->patches.write_traps_valid, 1);
    EXPECT_EQ(m->patches.tt_putbyte_pc, 0xC100);
}

// On the Telestrat a bank's patch file holds for that bank alone: with files for banks 5 and 7
// naming traps in different pages, each bank mapped shows only its own traps, both in the
// addresses the traps compare and in the pages that send instructions through them.
TEST(TapePatchFiles, TelestratTrapsFollowTheMappedBank)
{
    RunDir run;
    std::string missing;
    if (!run.ok || !link_shared_roms(run.dir.path, {"telmon24", "hyperbas", "teleass"}, &missing))
        GTEST_SKIP() << "missing " << (missing.empty() ? run.missing : missing);
    const std::string roms = run.dir.path + "/roms/";
    write_text(roms + "telmon24.pch", "tt_putbyte_pc = $C100\ntt_putbyte_end_pc = $C110\n");
    write_text(roms + "teleass.pch", "tt_putbyte_pc = $D200\ntt_putbyte_end_pc = $D210\n");
    MachinePtr m = run.boot(1);
    ASSERT_TRUE(m);
    static const char* names[] = {"teleass", "hyperbas", "telmon24"};
    for (int n : {5, 6, 7})
        std::snprintf(m->opt.telebank[n], sizeof m->opt.telebank[n], "%s%s", roms.c_str(), names[n - 5]);
    ASSERT_EQ(machine_switch(m.get(), MACH_TELESTRAT), 1);

    struct BankCase {
        int bank;
        int putbyte_pc;   // -1: no write traps in this bank
    };
    const BankCase cases[] = {{7, 0xC100}, {6, -1}, {5, 0xD200}, {0, -1}, {7, 0xC100}};
    for (const BankCase& c : cases) {
        SCOPED_TRACE("bank " + std::to_string(c.bank));
        m->tele_bank = c.bank;
        mem_select_tele_bank(m.get());
        EXPECT_EQ(m->patches.write_traps_valid, c.putbyte_pc >= 0 ? 1 : 0);
        EXPECT_EQ(m->patches.tt_putbyte_pc, c.putbyte_pc);
        for (int page : {0xC1, 0xD2}) {
            const bool trapped = c.putbyte_pc >= 0 && page == c.putbyte_pc >> 8;
            EXPECT_EQ(m->cpu.fetch_page[page] == nullptr, trapped) << "page " << page;
        }
    }
}

} // namespace
