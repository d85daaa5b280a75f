// The built program's exit codes and messages for the command line, and velmarune.cfg read
// from the working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "support/media_files.h"
#include "support/run_program.h"

namespace {

// Returns void because a gtest ASSERT can only be used in a function that does. A failed open
// leaves this helper at once and marks the test failed, but the caller carries on. Binary mode
// keeps the bytes as given, which the disk and tape images need.
void write_file(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

struct ExitCase {
    const char* name;
    // Appended after the program path. File names in here are relative to the case's temporary
    // directory, where the program runs.
    std::vector<std::string> args;
    int code;
    // "SHORT" stands for the two-line usage hint built in the loop. Other text is compared as it
    // stands, so "" demands no output at all.
    const char* out;   // standard output; "USAGE" for the usage text
    const char* err;   // standard error
};

// The last two rows add a bad machine type so that the run ends with code 1 after the notice about
// the image kind has reached standard output. In "unknown_short_option" only '-x' may be reported,
// although '-q' follows it.
const ExitCase EXIT_CASES[] = {
    {"help_short", {"-h"}, 0, "USAGE", ""},
    {"help_long", {"--HELP"}, 0, "USAGE", ""},
    {"bad_machine", {"-m", "zx81"}, 1, "", "Velmarune: Invalid machine type\n"},
    {"bad_drive", {"--drive", "floppy"}, 1, "", "Velmarune: Invalid drive type\n"},
    {"bad_render_mode", {"-R", "vulkan"}, 1, "", "Velmarune: Invalid render mode\n"},
    {"disk_without_value", {"-d"}, 1, "", "Velmarune: No disk image specified\n"},
    {"tape_without_value", {"--tape"}, 1, "", "Velmarune: No tape image specified\n"},
    {"symbols_without_value", {"-s"}, 1, "", "Velmarune: No symbols file specified\n"},
    {"breakpoint_without_value", {"-r"}, 1, "", "Velmarune: Breakpoint address or symbol expected\n"},
    {"turbotape_last", {"--turbotape"}, 1, "", "Velmarune: Parameter '--turbotape' should be followed by 'on' or 'off'\n"},
    {"serial_address_unreadable", {"--serial_address", "zz"}, 1, "", ""},
    {"serial_address_absent", {"--serial_address"}, 1, "", ""},
    {"unknown_bare_file", {"notes.txt"}, 1, "SHORT", "Velmarune: 'notes.txt' is not a disk, tape or snapshot image\n"},
    {"missing_bare_file", {"nothere.dsk"}, 1, "SHORT", "Velmarune: 'nothere.dsk': No such file or directory\n"},
    {"unknown_short_option", {"-x", "-q"}, 1, "SHORT", "Velmarune: Unknown option '-x'\n"},
    {"unknown_long_option", {"--bogus", "notes.txt"}, 1, "SHORT", "Velmarune: Unknown option '--bogus'\n"},
    {"tape_that_is_a_disk", {"--tape", "boot.dsk", "-m", "zx81"}, 1, "'boot.dsk' seems to be a disk image.\n",
     "Velmarune: Invalid machine type\n"},
    {"disk_that_is_a_tape", {"-dgame.tap", "-m", "zx81"}, 1, "'game.tap' seems to be a tape image.\n",
     "Velmarune: Invalid machine type\n"},
};

TEST(CmdlineE2e, ExitCodesAndMessages)
{
    for (const ExitCase& c : EXIT_CASES) {
        // A new directory for each row, so files left by one run cannot affect the next.
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        // This file exists but is no known image, while nothere.dsk is never created; the two rows
        // thus reach different errors.
        write_file(dir.path + "/notes.txt", "nothing an Oric knows\n");
        const media::Bytes disk = media::mfm_disk({{1, 1, media::sedoric_boot()}});
        write_file(dir.path + "/boot.dsk", std::string(disk.begin(), disk.end()));
        // The explicit length keeps the four zero bytes: without it the string would end at the
        // first one and hold 4 bytes instead of 8.
        write_file(dir.path + "/game.tap", std::string("\x16\x16\x16\x24\0\0\0\0", 8));
        std::vector<std::string> argv = {VM_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run_program(argv, dir.path, {}, 60);
        EXPECT_EQ(r.exit_code, c.code) << c.name << "\n" << r.out << r.err;
        const std::string short_usage = "Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]\n"
                                        "Run 'velmarune --help' for the options.\n";
        // The markers are compared as std::string because == on two char pointers would compare
        // addresses, not text.
        EXPECT_EQ(r.out, std::string(c.out) == "USAGE" ? usage_text() : std::string(c.out) == "SHORT" ? short_usage : c.out)
            << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// velmarune.cfg in the working directory chooses the machine and the ROM (written with a
// backslash), and the command line overrides it.
TEST(CmdlineE2e, ConfigurationFileThenCommandLine)
{
    struct Case { std::vector<std::string> args; const char* banner; };
    // With no arguments the file's oric1 setting gives V1.0. "-m atmos" replaces only the machine,
    // so the V1.1 ROM still has to come from the file's atmosrom line.
    const Case cases[] = {
        {{}, "ORIC EXTENDED BASIC V1.0"},
        {{"-m", "atmos"}, "ORIC EXTENDED BASIC V1.1"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string missing;
        // A skip returns from the whole test, so the remaining cases are not run either.
        if (!link_shared_roms(dir.path, {"basic10", "basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
        write_file(dir.path + "/velmarune.cfg",
                   "; settings\nmachine = oric1\natmosrom = 'roms\\basic11b'\noric1rom = 'roms\\basic10'\n");
        // The frame limit lets the run end by itself, and the banner is then looked for in
        // standard output.
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--frames", "200", "--screen-text", "-"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run_program(argv, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.banner), std::string::npos) << r.out;
    }
}

} // namespace
