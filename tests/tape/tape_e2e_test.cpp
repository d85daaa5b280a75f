// The program with tapes: a real game loading through the ROM traps and in real time through
// CB1, turbo saves landing in "tapes/NAME.tap" and loading back, and the command line's tape
// options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"
#include "support/run_program.h"
#include "tape/tape_image.h"

namespace {

// A run directory: the shared ROM images, our patch files beside them, an empty tapes folder.
bool make_run_dir(const std::string& dir, const std::vector<std::string>& roms, std::string* missing)
{
    if (!link_shared_roms(dir, roms, missing)) return false;
    std::filesystem::create_directories(dir + "/tapes");
    for (const std::string& r : roms) {
        const std::string pch = std::string(VM_SOURCE_DIR) + "/roms/" + r + ".pch";
        std::error_code ec;
        if (file_exists(pch)) std::filesystem::copy_file(pch, dir + "/roms/" + r + ".pch", ec);
    }
    return true;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// --- Oricium --------------------------------------------------------------------------------

// The game's title picture is its "screen" program, loaded straight into the hires screen;
// the text dump shows its last 24 lines ($BB80-$BF3F) as characters.
std::string title_rows(const std::vector<uint8_t>& tap)
{
    std::vector<TapeBlock> blocks;
    tape_list_tap_blocks(tap.data(), tap.size(), &blocks);
    for (const TapeBlock& b : blocks) {
        if (std::string(b.name) != "screen" || !b.complete) continue;
        std::string rows;
        for (int row = 0; row < 24; ++row) {
            for (int col = 0; col < 40; ++col) {
                const int addr = 0xBB80 + row * 40 + col;
                uint8_t c = tap[static_cast<size_t>(b.data_pos + addr - b.start_addr)] & 0x7F;
                if (c < 0x20 || c == 0x7F) c = ' ';
                rows += static_cast<char>(c);
            }
            rows += '\n';
        }
        return rows;
    }
    return "";
}

struct OriciumCase {
    const char* name;
    const char* turbotape;
    int frames;   // the load takes about 300 frames with turbo tape, 17500 in real time
};

TEST(TapeE2e, OriciumLoadsToItsTitleScreenWithAndWithoutTurboTape)
{
    const std::string tape = shared_path("testdata/media/Oricium12.tap");
    if (!file_exists(tape)) GTEST_SKIP() << "missing " << tape;
    TempDir dir;
    std::string missing;
    if (!make_run_dir(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string expect = title_rows(bytes_of(read_file(tape)));
    ASSERT_FALSE(expect.empty());

    const OriciumCase cases[] = {{"turbo", "on", 600}, {"real_time", "off", 19000}};
    std::vector<std::string> screens;
    for (const OriciumCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--turbotape", c.turbotape, "--frames",
                                             std::to_string(c.frames), "--screen-text", "-", tape},
                                            dir.path, {}, 1800);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(r.out.size(), 28u * 41u);
        EXPECT_EQ(r.out.substr(0, expect.size()), expect) << r.out;
        screens.push_back(r.out);
    }
    EXPECT_EQ(screens[0], screens[1]);
}

// With turbo tape the game loads as fast on every machine whose ROM we have a patch file for,
// and for a ROM kept under another name, with no patch file beside it: ours is found by the
// ROM's content (a CRC-32 named in each patch file we ship).
TEST(TapeE2e, OriciumLoadsWithTurboTapeOnEachMachineAndForARomWithoutAPatchFileBesideIt)
{
    const std::string tape = shared_path("testdata/media/Oricium12.tap");
    if (!file_exists(tape)) GTEST_SKIP() << "missing " << tape;
    struct Case {
        const char* name;
        std::vector<std::string> roms;
        std::vector<std::string> args;
        bool keep_patch_files;
    };
    const Case cases[] = {
        {"pravetz", {"pravetzt"}, {"-m", "pravetz"}, true},
        {"atmos_rom_elsewhere", {"basic11b"}, {"--atmosrom", "elsewhere/atmos"}, false},
    };
    const std::string expect = title_rows(bytes_of(read_file(tape)));
    ASSERT_FALSE(expect.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string missing;
        if (!make_run_dir(dir.path, c.roms, &missing)) GTEST_SKIP() << "missing " << missing;
        if (!c.keep_patch_files) {
            std::filesystem::create_directories(dir.path + "/elsewhere");
            std::filesystem::rename(dir.path + "/roms/basic11b.rom", dir.path + "/elsewhere/atmos.rom");
            std::filesystem::remove(dir.path + "/roms/basic11b.pch");
        }
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--turbotape", "on", "--frames", "600",
                                         "--screen-text", "-"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(tape);
        const ProgramResult r = run_program(argv, dir.path, {}, 600);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, expect.size()), expect) << r.out;
        EXPECT_EQ(r.err.find("Turbo tape off"), std::string::npos) << r.err;
    }
}

// A ROM that matches no patch file loads at real speed, and the run says once why turbo tape
// does nothing for it.
TEST(TapeE2e, ARomWithNoPatchFileSaysOnceThatTurboTapeIsOff)
{
    TempDir dir;
    std::string missing;
    if (!make_run_dir(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    std::string rom = read_file(dir.path + "/roms/basic11b.rom");
    rom[0x100] = static_cast<char>(rom[0x100] ^ 0xFF);   // a changed copy: no CRC matches it
    FILE* f = std::fopen((dir.path + "/roms/mine.rom").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
    const struct { const char* turbo; size_t said; } cases[] = {{"on", 1}, {"off", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turbo);
        const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--turbotape", c.turbo, "--atmosrom",
                                             "roms/mine", "--frames", "5"}, dir.path);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        size_t said = 0;
        for (size_t at = 0; (at = r.err.find("Turbo tape off: no patch file for roms/mine.rom", at)) != std::string::npos; ++at)
            ++said;
        EXPECT_EQ(said, c.said) << r.err;
    }
}

// --- Turbo save and load back -----------------------------------------------------------------

struct SaveCase {
    const char* name;
    std::vector<std::string> machine;
    const char* rom;
};

// The program prints 7, 14 and 21.
bool shows_the_run(const std::string& screen)
{
    return screen.find(" 14 ") != std::string::npos && screen.find(" 21 ") != std::string::npos;
}

class TurboSaveE2e : public testing::TestWithParam<SaveCase> {};

TEST_P(TurboSaveE2e, CsaveLandsInTapesAndLoadsBackIntoAFreshMachine)
{
    const SaveCase& c = GetParam();
    TempDir dir;
    std::string missing;
    if (!make_run_dir(dir.path, {c.rom}, &missing)) GTEST_SKIP() << "missing " << missing;
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--turbotape", "on", "--frames", "300",
                                         "--screen-text", "-"};
        argv.insert(argv.end(), c.machine.begin(), c.machine.end());
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_program(argv, dir.path);
    };

    ProgramResult r = run({"--type", "10 FOR I=1 TO 3:PRINT I*7:NEXT\\nCSAVE\"NAME\",AUTO\\n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string saved = dir.path + "/tapes/NAME.tap";
    ASSERT_TRUE(file_exists(saved)) << r.out;
    std::vector<TapeBlock> blocks;
    const std::vector<uint8_t> tap = bytes_of(read_file(saved));
    ASSERT_EQ(tape_list_tap_blocks(tap.data(), tap.size(), &blocks), 1);
    EXPECT_STREQ(blocks[0].name, "NAME");
    EXPECT_EQ(blocks[0].type, 0x00);   // BASIC
    EXPECT_NE(blocks[0].autorun, 0);
    EXPECT_EQ(blocks[0].complete, 1);
    EXPECT_EQ(tap.size(), static_cast<size_t>(blocks[0].data_pos + blocks[0].data_len));

    // By name: the ROM asks for NAME, and the deck finds tapes/NAME.tap itself.
    r = run({"--type", "CLOAD\"NAME\"\\nLIST\\n"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("10 FOR I=1 TO 3:PRINT I*7:NEXT"), std::string::npos) << r.out;
    EXPECT_TRUE(shows_the_run(r.out)) << r.out;

    // As a file on the command line: CLOAD"" is typed and the program runs by itself.
    r = run({"tapes/NAME.tap"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("CLOAD\"\""), std::string::npos) << r.out;
    EXPECT_TRUE(shows_the_run(r.out)) << r.out;

    // With text to type as well: the load is typed first, the text once the load is over.
    r = run({"--type", "PRINT 6*7\\n", "tapes/NAME.tap"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t load = r.out.find("CLOAD\"\"");
    const size_t typed = r.out.find("PRINT 6*7");
    ASSERT_NE(load, std::string::npos) << r.out;
    ASSERT_NE(typed, std::string::npos) << r.out;
    EXPECT_LT(load, typed) << r.out;
    EXPECT_NE(r.out.find(" 42 "), std::string::npos) << r.out;
}

const SaveCase SAVE_CASES[] = {
    {"atmos", {}, "basic11b"},
    {"oric1", {"-m", "oric1"}, "basic10"},
    {"pravetz", {"-m", "pravetz"}, "pravetzt"},
};

INSTANTIATE_TEST_SUITE_P(Tape, TurboSaveE2e, testing::ValuesIn(SAVE_CASES),
                         [](const testing::TestParamInfo<SaveCase>& i) { return std::string(i.param.name); });

// --- The command line ----------------------------------------------------------------------

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* err;    // expected in the standard error, or null
    const char* out;    // expected in the standard output, or null
};

TEST(TapeE2e, CommandLineTapeOptions)
{
    TempDir dir;
    std::string missing;
    if (!make_run_dir(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    FILE* f = std::fopen((dir.path + "/junk.tap").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a tape at all", f);
    std::fclose(f);
    const ArgCase cases[] = {
        {"tape_without_value", {"--tape"}, 1, "No tape image specified", nullptr},
        {"short_tape_without_value", {"-t"}, 1, "No tape image specified", nullptr},
        {"turbotape_last", {"--turbotape"}, 1, "Parameter '--turbotape' should be followed by 'on' or 'off'", nullptr},
        {"turbotape_bad_value", {"--turbotape", "fast"}, 1, "Parameter '--turbotape' should be followed by 'on' or 'off'", nullptr},
        {"bare_file_not_a_tape", {"junk.tap"}, 1, nullptr, "Usage:"},
        {"tape_option_not_a_tape", {"-tjunk.tap"}, HEADLESS_EXIT_FILE_UNUSED, "Velmarune Request: Unrecognised tape format", nullptr},
        {"missing_tape", {"--tape", "none.tap"}, 1, "Cannot use the tape 'none.tap': No such file or directory", nullptr},
        {"turbotape_any_case", {"--TurboTape", "ON"}, 0, nullptr, nullptr},
    };
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--frames", "5"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (c.out) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        }
    }
}

} // namespace
