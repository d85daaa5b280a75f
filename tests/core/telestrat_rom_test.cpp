// The Telestrat against its real ROMs: the key-read routine the typed-text trap uses, the wait
// at "Inserez une disquette" with no disk, and a tape named at start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

constexpr int ROM_BASE = 0xC000;

std::vector<uint8_t> rom_bytes(const std::string& text, int at, size_t n)
{
    if (at - ROM_BASE + n > text.size()) return {};
    return std::vector<uint8_t>(text.begin() + (at - ROM_BASE), text.begin() + (at - ROM_BASE + n));
}

// The trap enters at $C806 and leaves at $C81A: that must be XRDW0 (BRK $0C) and its exit.
TEST(TelestratRom, TelemonXrdw0IsWhereTheTrapSaysItIs)
{
    const std::string path = shared_path("roms/telmon24.rom");
    const std::string hyper = shared_path("roms/hyperbas.rom");
    if (!file_exists(path)) GTEST_SKIP() << "missing " << path;
    if (!file_exists(hyper)) GTEST_SKIP() << "missing " << hyper;
    const std::string rom = read_file(path);
    ASSERT_EQ(rom.size(), 0x4000u);
    // BRK function $0C of the dispatch table at $CAA4.
    EXPECT_EQ(rom_bytes(rom, 0xCAA4 + 2 * 0x0C, 2), (std::vector<uint8_t>{0x06, 0xC8}));
    // LDA #0 (channel 0) / ... / STA $1B / loop: LDA $1B / JSR XRD / BCS loop / SEC / RTS.
    EXPECT_EQ(rom_bytes(rom, 0xC806, 2), (std::vector<uint8_t>{0xA9, 0x00}));
    EXPECT_EQ(rom_bytes(rom, 0xC811, 11),
              (std::vector<uint8_t>{0x85, 0x1B, 0xA5, 0x1B, 0x20, 0xDA, 0xC7, 0xB0, 0xF9, 0x38, 0x60}));
    // Hyper-BASIC waits for its keys through BRK $0C.
    const std::string basic = read_file(hyper);
    EXPECT_NE(basic.find(std::string("\x00\x0C", 2)), std::string::npos);
}

TEST(TelestratRom, WaitsForADiskAndNamesNoTapeCommand)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"telmon24", "hyperbas", "teleass", "microdis"}, &missing))
        GTEST_SKIP() << "missing " << missing;
    const std::string tape = shared_path("testdata/media/Encounter.tap");
    if (!file_exists(tape)) GTEST_SKIP() << "missing " << tape;
    // Long after the prompt the loader still waits for its sector: the screen is unchanged.
    const ProgramResult r = run_program(
        {VM_PROGRAM, "--headless", "-m", "telestrat", "--frames", "1500", "--screen-text", "-", tape}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Inserez une disquette"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CLOAD"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("The Telestrat has no tape loading: CLOAD not typed"), std::string::npos) << r.err;
}

} // namespace
