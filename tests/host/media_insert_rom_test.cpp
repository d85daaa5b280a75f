// The disk-insertion flows on the real ROMs, in a session without a window: a SEDORIC disk
// given to the default Atmos, or to an Atmos whose Microdisc waits for a system disc, boots
// and keeps running. (The Microdisc's EPROM, left to itself with a disc that becomes ready
// under its "insert system disc" wait, jumps into RAM that holds no system and halts.)
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/emulator.h"
#include "core/hotkeys.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/startup.h"
#include "gui/menus.h"
#include "host/host_session.h"
#include "host/media_insert.h"
#include "support/run_program.h"

namespace {

struct InsertCase {
    const char* name;
    int drive_at_start;
    int frames_before;   // how long the machine ran before the disk came
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class MediaInsertRom : public testing::TestWithParam<InsertCase> {};

std::string screen_text(const Machine* m)
{
    char text[CLIPBOARD_SCREEN_TEXT];
    clipboard_screen_text(m, text);
    return text;
}

TEST_P(MediaInsertRom, SedoricDiskBootsAndKeepsRunning)
{
    const InsertCase& c = GetParam();
    const std::string disk = shared_path("testdata/media/SEDORIC4.DSK");
    for (const std::string& f : {shared_path("roms/basic11b.rom"), shared_path("roms/microdis.rom"), disk})
        if (!file_exists(f)) GTEST_SKIP() << "missing " << f;
    auto mp = std::make_unique<Machine>();
    Machine* m = mp.get();
    startup_defaults(m);
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s", shared_path("roms/basic11b").c_str());
    std::snprintf(m->opt.mdiscrom, sizeof m->opt.mdiscrom, "%s", shared_path("roms/microdis").c_str());
    HostSession s;
    session_init(&s, m);
    render_ops_none(&s.render);
    menus_init(&s);
    m->drive_type = c.drive_at_start;
    load_disk_roms(m, DRV_MICRODISC);
    ASSERT_TRUE(ula_init(m));
    ASSERT_TRUE(machine_init(m, MACH_ATMOS, 1));
    menu_refresh(&s);
    run_frames(m, c.frames_before);
    ASSERT_EQ(media_insert_path(&s, disk), 1);
    run_frames(m, 250);
    EXPECT_EQ(m->run_state, RUN_EMULATING) << "stopped at $" << std::hex << m->cpu.pc;
    EXPECT_NE(screen_text(m).find("SEDORIC V4.0"), std::string::npos) << screen_text(m);
    EXPECT_EQ(m->drive_type, DRV_MICRODISC);
    EXPECT_NE(m->fdc.disks[0], nullptr) << "drive 0 is empty";
    run_frames(m, 500);
    EXPECT_EQ(m->run_state, RUN_EMULATING) << "stopped at $" << std::hex << m->cpu.pc;
    shutdown_all(m);
}

const InsertCase INSERT_CASES[] = {
    {"AtmosWithoutInterface", DRV_NONE, 150},
    {"MicrodiscWaitingForASystemDisc", DRV_MICRODISC, 150},
    {"MicrodiscWaitingLonger", DRV_MICRODISC, 1000},
};
INSTANTIATE_TEST_SUITE_P(Cases, MediaInsertRom, testing::ValuesIn(INSERT_CASES),
                         [](const testing::TestParamInfo<InsertCase>& i) { return std::string(i.param.name); });

} // namespace
