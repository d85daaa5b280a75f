// The CH376 as a user meets it: "ch376 = yes" in velmarune.cfg, and a BASIC program typed into
// the Atmos that POKEs the chip's commands to create a file in sdcard/ and write two bytes into
// it. A name that leads out of the card is refused, and nothing appears beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string program(const std::string& name)
{
    return "10 POKE#341,#15:POKE#340,3:POKE#341,#31\\n"
           "20 POKE#341,#2F:FORI=1TOLEN(N$):POKE#340,ASC(MID$(N$,I,1)):NEXT:POKE#340,0\\n"
           "30 POKE#341,#34:POKE#341,#22:PRINT\"CREATE\";PEEK(#340)\\n"
           "40 POKE#341,#3C:POKE#340,2:POKE#340,0:POKE#341,#2D:N=PEEK(#340)\\n"
           "50 POKE#340,72:POKE#340,73:POKE#341,#3D:POKE#341,#22:PRINT\"WRITE\";PEEK(#340)\\n"
           "60 POKE#341,#36:POKE#340,0\\n"
           "N$=\"" + name + "\":GOTO10\\n";
}

TEST(Ch376E2e, BasicWritesAFileThroughTheChipEnabledInTheSettings)
{
    struct Case { const char* name; const char* create; const char* file; };
    const Case cases[] = {
        {"HI.TXT", "CREATE 20", "HI.TXT"},   // 0x14
        {"../ESC", "CREATE 66", nullptr},    // 0x42
        {"/../ESC", "CREATE 66", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string missing;
        if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
        fs::create_directory(fs::path(dir.path) / "sdcard");
        std::ofstream(fs::path(dir.path) / "velmarune.cfg") << "ch376 = yes\n";
        const std::set<std::string> before = [&] {
            std::set<std::string> s;
            for (const auto& e : fs::directory_iterator(dir.path)) s.insert(e.path().filename().string());
            return s;
        }();
        const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "1500", "--type", program(c.name),
                                             "--screen-text", "-"},
                                            dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.create), std::string::npos) << r.out;
        std::set<std::string> after;
        for (const auto& e : fs::directory_iterator(dir.path)) after.insert(e.path().filename().string());
        EXPECT_EQ(after, before);
        if (c.file) {
            EXPECT_NE(r.out.find("WRITE 20"), std::string::npos) << r.out;
            EXPECT_EQ(read_file(dir.path + "/sdcard/" + c.file), "HI");
        } else {
            EXPECT_TRUE(fs::is_empty(fs::path(dir.path) / "sdcard"));
        }
    }
}

} // namespace
