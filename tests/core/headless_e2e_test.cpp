// The headless program with a ROM of the test's own: a halting opcode stops it with the
// monitor's message on standard error and exit code 2; the frame can be written as a PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/run_program.h"

namespace {

// 16 KB of `code` at $C000 followed by NOPs, every vector pointing at $C000.
void write_rom(const std::string& path, const std::vector<uint8_t>& code)
{
    std::vector<uint8_t> rom(16384, 0xEA);
    for (size_t i = 0; i < code.size(); ++i) rom[i] = code[i];
    for (int v = 0x3FFA; v < 0x4000; v += 2) {
        rom[v] = 0x00;
        rom[v + 1] = 0xC0;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
}

TEST(Headless, HaltingOpcodeEndsTheRunWithCode2)
{
    TempDir dir;
    // LDA #$01; STA $0400; JAM ($02) at $C005.
    write_rom(dir.path + "/jam.rom", {0xA9, 0x01, 0x8D, 0x00, 0x04, 0x02});
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--atmosrom", dir.path + "/jam", "--frames", "50"},
                                        dir.path);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Opcode 02 executed at C005"), std::string::npos) << r.err;
}

TEST(Headless, ScreenPngIsTheFrameInTheOricPalette)
{
    TempDir dir;
    // Paper attributes down column 0 of the text screen: that cell of each row shows its colour.
    std::vector<uint8_t> code;
    for (int row = 0; row < 28; ++row) {
        const uint16_t a = static_cast<uint16_t>(0xBB80 + row * 40);
        code.insert(code.end(), {0xA9, static_cast<uint8_t>(0x10 + (row & 7)), 0x8D, static_cast<uint8_t>(a),
                                 static_cast<uint8_t>(a >> 8)});
    }
    const uint16_t loop = static_cast<uint16_t>(0xC000 + code.size());
    code.insert(code.end(), {0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});
    write_rom(dir.path + "/paper.rom", code);
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--atmosrom", dir.path + "/paper", "--frames", "3",
                                         "--screen-png", "frame.png"},
                                        dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Picture p;
    ASSERT_TRUE(read_png(dir.path + "/frame.png", &p));
    ASSERT_EQ(p.width, 240);
    ASSERT_EQ(p.height, 224);
    const uint32_t palette[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int row = 0; row < 28; ++row) EXPECT_EQ(p.at(3, row * 8 + 3), palette[row & 7]) << "row " << row;
}

} // namespace

namespace {

TEST(Headless, StartupBreakpointStopsBeforeItsInstruction)
{
    TempDir dir;
    write_rom(dir.path + "/jam.rom", {0xA9, 0x01, 0x8D, 0x00, 0x04, 0x02});
    struct Case { const char* value; int exit_code; const char* err; };
    const Case cases[] = {
        {"$C002", 2, "Monitor entered at $C002"},
        {"49154", 2, "Monitor entered at $C002"},
        {"#c005", 2, "Monitor entered at $C005"},
        {"%1100000000000010", 2, "Monitor entered at $C002"},
        {"nowhere", 1, "Velmarune: Invalid breakpoint"},
    };
    // The debug option: the monitor before the first instruction.
    const ProgramResult d = run_program({VM_PROGRAM, "--headless", "--atmosrom", dir.path + "/jam", "--debug"}, dir.path);
    EXPECT_EQ(d.exit_code, 2) << d.err;
    EXPECT_NE(d.err.find("Monitor entered at $C000"), std::string::npos) << d.err;
    for (const Case& c : cases) {
        const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--atmosrom", dir.path + "/jam", "--frames",
                                             "50", "-r", c.value},
                                            dir.path);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.value << ": " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.value << ": " << r.err;
    }
}

} // namespace
