// The installed program, run from a folder that holds only the user's own files: it finds its
// patch files and free boot ROM in PREFIX/share/velmarune, and without ROMs it says where to
// put them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/install.h"
#include "support/run_program.h"

namespace {

struct Installed : testing::Test {
    TempDir prefix, home;
    std::string exe, why;
    void SetUp() override
    {
        exe = install_program(prefix.path, &why);
        ASSERT_FALSE(exe.empty()) << why;
    }
    std::string data() const { return prefix.path + "/share/velmarune"; }
};

TEST_F(Installed, PutsTheProgramAndItsDataUnderThePrefix)
{
    for (const char* f : {"images/statusbar.bmp", "images/winicon.bmp", "images/gfx_atmoskbd.bmp", "roms/README.md",
                          "roms/basic11b.pch", "roms/basic10.pch", "roms/pravetzt.pch", "roms/velmarune.rom"})
        EXPECT_TRUE(file_exists(data() + "/" + f)) << f;
}

TEST_F(Installed, FindsItsPatchFilesFromAnyFolder)
{
    std::string missing;
    if (!link_shared_roms(home.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    // The user's ROM has no patch file beside it: turbo tape takes ours, found by the ROM's CRC.
    const ProgramResult r =
        run_program({exe, "--headless", "--turbotape", "on", "--frames", "150", "--screen-text", "-"}, home.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("Turbo tape off"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Ready"), std::string::npos) << r.out;

    // Without the installed one, the same run says that turbo tape is off.
    std::filesystem::remove(data() + "/roms/basic11b.pch");
    const ProgramResult without =
        run_program({exe, "--headless", "--turbotape", "on", "--frames", "150", "--screen-text", "-"}, home.path);
    EXPECT_NE(without.err.find("Turbo tape off: no patch file"), std::string::npos) << without.err;
}

TEST_F(Installed, WithoutROMsSaysWhereToPutThemAndHowToStartTheFreeROM)
{
    const ProgramResult r = run_program({exe, "--headless", "--frames", "5"}, home.path);
    EXPECT_EQ(r.exit_code, 1);
    const std::string home_roms = std::filesystem::canonical(home.path).string() + "/roms";
    EXPECT_NE(r.err.find("Unable to open 'roms/basic11b.rom'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Put the machines' ROM images into " + home_roms), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(data() + "/roms/README.md lists them"), std::string::npos) << r.err;
    const std::string option = "--atmosrom " + data() + "/roms/velmarune";
    ASSERT_NE(r.err.find(option), std::string::npos) << r.err;

    // The option it names starts our free ROM, which says the same on the Oric's screen.
    const ProgramResult free_rom = run_program(
        {exe, "--headless", "--atmosrom", data() + "/roms/velmarune", "--frames", "100", "--screen-text", "-"},
        home.path);
    ASSERT_EQ(free_rom.exit_code, 0) << free_rom.err;
    EXPECT_NE(free_rom.out.find("roms/basic11b.rom and start again."), std::string::npos) << free_rom.out;
}

} // namespace
