// Boots the real system ROMs headless and reads what they put on the text screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct BootCase {
    // Also becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // Appended after the options that all cases share.
    std::vector<std::string> args;
    // ROMs to link into the test's directory; if they cannot be provided, the case is skipped, not
    // failed.
    std::vector<std::string> roms;
    std::vector<std::string> expect;   // texts that must appear on the screen
    int frames;
};

// "\\n" reaches the program as a backslash and an 'n', not as a line feed. BASIC prints a positive
// number with a leading space, so " 42" can come only from the calculation and not from the echoed
// "PRINT 6*7".
const BootCase BOOT_CASES[] = {
    {"atmos", {}, {"basic11b"}, {"ORIC EXTENDED BASIC V1.1", "Ready"}, 200},
    {"oric1", {"-m", "oric1"}, {"basic10"}, {"ORIC EXTENDED BASIC V1.0", "Ready"}, 200},
    {"oric16k", {"-m", "o16k"}, {"basic10"}, {"ORIC EXTENDED BASIC V1.0", "Ready"}, 200},
    {"atmos_print", {"--type", "PRINT 6*7\\n"}, {"basic11b"}, {" 42"}, 300},
    {"oric1_print", {"-mORIC1", "--type", "PRINT 6*7\\n"}, {"basic10"}, {" 42"}, 300},
    {"telestrat", {"-m", "telestrat"}, {"telmon24", "hyperbas", "teleass", "microdis"}, {"TELESTRAT", "TELEMON V2.4", "Inserez une disquette"}, 300},
    {"pravetz", {"--machine", "pravetz"}, {"pravetzt"}, {"BASIC", "37631"}, 300},
};

// GoogleTest finds this by argument type and prints the name where it would otherwise dump the
// bytes of the struct.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class BootTest : public testing::TestWithParam<BootCase> {};

TEST_P(BootTest, ShowsTheRomsFirstScreen)
{
    const BootCase& c = GetParam();
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, c.roms, &missing)) GTEST_SKIP() << "missing " << missing;
    std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--frames", std::to_string(c.frames), "--screen-text", "-"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The program runs inside the temporary directory, so the relative "roms/" paths lead to the
    // ROMs linked there.
    const ProgramResult r = run_program(argv, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    for (const std::string& e : c.expect) EXPECT_NE(r.out.find(e), std::string::npos) << "no '" << e << "' on\n" << r.out;
    // 28 rows of 40 characters plus a newline, 1148 bytes in all: standard output carries the
    // screen text and nothing else.
    EXPECT_EQ(r.out.size(), 28u * 41u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Machines, BootTest, testing::ValuesIn(BOOT_CASES),
                         [](const testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

struct RomFailure {
    const char* name;
    int rom_size;        // -1: no file
    const char* message;
};

// A missing or oversized ROM stops start-up with a message and exit code 1.
TEST(BootTest, RomFailuresEndStartUpWithExitCode1)
{
    // 16385 is one byte more than the 16384 that fit. With -1 the directory stays empty, so
    // opening the file is what fails.
    const RomFailure cases[] = {
        {"missing", -1, "Unable to open 'roms/basic11b.rom'"},
        {"oversized", 16385, "ROM 'roms/basic11b' exceeds 16384 bytes."},
    };
    for (const RomFailure& c : cases) {
        TempDir dir;
        std::string cmd;
        if (c.rom_size >= 0) {
            // Called with no ROMs for the sake of the "roms" directory, which fopen would not
            // create.
            link_shared_roms(dir.path, {}, nullptr);
            FILE* f = fopen((dir.path + "/roms/basic11b.rom").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            for (int i = 0; i < c.rom_size; ++i) fputc(0xEA, f);
            fclose(f);
        }
        // No machine or ROM is named, so this also relies on basic11b being what the program loads
        // by default.
        const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "5"}, dir.path);
        EXPECT_EQ(r.exit_code, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
}

} // namespace

namespace {

// Without any Oric ROM, our own boot ROM starts, says where a ROM goes and echoes typed keys.
TEST(FreeBootRom, ShowsItsScreenAndEchoesTypedKeys)
{
    // Kept without its extension, which is how the program's ROM option takes it; only the check
    // for the file adds ".rom".
    const std::string rom = std::string(VM_BINARY_DIR) + "/firmware/velmarune";
    if (!file_exists(rom + ".rom")) GTEST_SKIP() << "missing " << rom << ".rom";
    TempDir dir;
    // The working directory is empty, so no Oric ROM can be picked up by accident.
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--atmosrom", rom, "--frames", "150",
                                         "--type", "HELLO ORIC\\n", "--screen-text", "-"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The two literals are joined at compile time, so VM_VERSION must expand to a string literal.
    EXPECT_NE(r.out.find("Velmarune " VM_VERSION), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("roms/basic11b.rom"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("> HELLO ORIC"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << "no disk interface is in use, so no ROM of one is asked for";
}

// make run picks the user's ROM when there is one and ours otherwise.
TEST(FreeBootRom, RunScriptFallsBackToOurRom)
{
    const std::string script = std::string(VM_SOURCE_DIR) + "/scripts/run.sh";
    // Run in the source tree itself, so the outcome depends on whether the user keeps a ROM there;
    // the two branches below cover both situations.
    const ProgramResult r = run_program({"bash", script, "--headless", "--frames", "50", "--screen-text", "-"},
                                        VM_SOURCE_DIR);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (file_exists(std::string(VM_SOURCE_DIR) + "/roms/basic11b.rom")) {
        EXPECT_NE(r.out.find("ORIC EXTENDED BASIC"), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find("Velmarune's own boot ROM"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("No Oric ROM was found."), std::string::npos) << r.out;
    }
}

} // namespace
