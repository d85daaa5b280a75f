// Snapshots of real machines doing real work (the ROMs and media of ../shared): every saved
// section of the records comes back, and the loaded machine runs on as the first one does;
// the rewind steps back through the last seconds, frame for frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "input/joystick.h"
#include "monitor/mon_commands.h"
#include "monitor/monitor_state.h"
#include "snapshot/rewind.h"
#include "snapshot/snapshot.h"
#include "support/machine_ptr.h"
#include "support/test_host.h"

namespace {

const std::string SHARED = VM_SHARED_DIR;
std::string rom(const char* name) { return SHARED + "/roms/" + name; }
std::string media(const char* name) { return SHARED + "/testdata/media/" + name; }

struct Start {
    int type = 2;
    int drive = 0;
    const char* tape = nullptr;
    const char* disk = nullptr;
    int turbo = 1;
    // The serial card on its loopback plug and the IJK joystick interface, with a BASIC program
    // that keeps the ACIA busy and a joystick held (as its user would still hold it).
    bool serial_and_joystick = false;
    bool program = true;   // with serial_and_joystick: the program typed at start
};

constexpr const char* ACIA_LOOP = "10 POKE#31F,#1E:POKE#31E,#0B\r"
                                  "20 POKE#31C,X:X=(X+1)AND255\r"
                                  "30 IF PEEK(#31D)AND8 THEN D=PEEK(#31C)\r"
                                  "40 J=PEEK(#301):GOTO 20\rRUN\r";

void hold_joystick(Machine* m)
{
    m->joy.a.up = 1;
    m->joy.a.fire1 = 1;
    joy_update(m);
}

struct Rig {
    TestHost host;
    MachinePtr m;
};

void set_text(char* dst, const std::string& s) { std::snprintf(dst, 1024, "%s", s.c_str()); }

// Null (the test skips) when a ROM or a medium is missing.
std::unique_ptr<Rig> boot(const Start& st, std::string* missing)
{
    for (const char* r : {"basic11b", "basic10", "microdis", "telmon24", "hyperbas", "teleass"})
        if (!std::filesystem::exists(rom(r) + ".rom")) {
            *missing = rom(r) + ".rom";
            return nullptr;
        }
    for (const char* f : {st.tape, st.disk})
        if (f && !std::filesystem::exists(media(f))) {
            *missing = media(f);
            return nullptr;
        }
    auto r = std::make_unique<Rig>();
    r->m.reset(new Machine{});
    Machine* m = r->m.get();
    startup_defaults(m);
    r->host.install(m);
    set_text(m->opt.atmosrom, rom("basic11b"));
    set_text(m->opt.oric1rom, rom("basic10"));
    set_text(m->opt.mdiscrom, rom("microdis"));
    set_text(m->opt.telebank[5], rom("teleass"));
    set_text(m->opt.telebank[6], rom("hyperbas"));
    set_text(m->opt.telebank[7], rom("telmon24"));
    m->opt.turbotape = st.turbo;
    if (st.serial_and_joystick) {
        m->opt.serial_type = 1;
        m->opt.serial_address = 0x31C;
        m->opt.joyinterface = JOYIF_IJK;
        m->opt.joystick_a = JOY_KBJOY1;
    }
    StartupOptions o;
    startup_options_defaults(&o);
    if (st.serial_and_joystick && st.program) o.type_text = ACIA_LOOP;
    o.machine = st.type;
    o.drive = st.drive;
    if (st.tape) o.tape_path = media(st.tape);
    if (st.disk) o.disk_path = media(st.disk);
    if (!startup_machine(m, &o)) {
        *missing = "a machine that starts";
        return nullptr;
    }
    if (st.serial_and_joystick) hold_joystick(m);
    return r;
}

std::vector<uint8_t> encode(Machine* m)
{
    std::vector<uint8_t> out;
    snapshot_encode(m, &out);
    return out;
}

// The chips are brought up to the present cycle first: how far each has been clocked lazily
// is the run loop's business, not the machine's state.
void expect_same_sections(Machine* a, Machine* b)
{
    for (Machine* m : {a, b}) devices_sync(m);
    SavedSection sa[MACHINE_SAVED_SECTIONS], sb[MACHINE_SAVED_SECTIONS];
    const int n = machine_saved_sections(a, sa, MACHINE_SAVED_SECTIONS);
    ASSERT_EQ(machine_saved_sections(b, sb, MACHINE_SAVED_SECTIONS), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(sa[i].size, sb[i].size);
        const auto* pa = static_cast<const uint8_t*>(sa[i].at);
        const auto* pb = static_cast<const uint8_t*>(sb[i].at);
        size_t k = 0;
        while (k < sa[i].size && pa[k] == pb[k]) ++k;
        EXPECT_EQ(k, sa[i].size) << "section " << i << " differs first at byte " << k;
    }
    ASSERT_EQ(a->mem_size, b->mem_size);
    EXPECT_EQ(std::memcmp(a->mem, b->mem, size_t(a->mem_size)), 0) << "memory";
    EXPECT_EQ(std::memcmp(a->ula.frame_buffer, b->ula.frame_buffer, ULA_FRAME_BYTES), 0) << "picture";
}

struct LiveCase {
    const char* name;
    Start start;
    int frames;
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

const LiveCase LIVE[] = {
    {"sedoric_wd1793_reading", {2, 2, nullptr, "SEDORIC4.DSK", 1}, 40},
    {"tape_real_time", {2, 0, "Oricium12.tap", nullptr, 0}, 2000},
    {"oricium_turbo", {2, 0, "Oricium12.tap", nullptr, 1}, 700},
    {"telestrat_sedoric", {3, 2, nullptr, "SEDORIC4.DSK", 1}, 150},
    {"serial_loopback_and_ijk_joystick", {2, 0, nullptr, nullptr, 1, true}, 300},
};

class SnapshotLive : public testing::TestWithParam<LiveCase> {};

TEST_P(SnapshotLive, LoadedMachineHoldsTheSameStateAndRunsOnTheSame)
{
    const LiveCase& c = GetParam();
    std::string missing;
    auto a = boot(c.start, &missing);
    if (!a) GTEST_SKIP() << "missing " << missing;
    Start other;
    other.type = c.start.type == 0 ? 2 : 0;
    // The same settings and hands; the program comes with the snapshot.
    other.serial_and_joystick = c.start.serial_and_joystick;
    other.program = false;
    auto b = boot(other, &missing);
    ASSERT_TRUE(b) << missing;
    ASSERT_EQ(run_frames(a->m.get(), c.frames), c.frames);
    const std::vector<uint8_t> saved = encode(a->m.get());
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(b->m.get(), saved.data(), saved.size(), SNAP_LOAD_FILE, &error)) << error;
    if (c.start.serial_and_joystick) {
        hold_joystick(b->m.get());
        // The program had the ACIA moving bytes through the plug when it was saved.
        EXPECT_NE(a->m->acia.status, 0x10) << "the ACIA was idle";
    }
    expect_same_sections(a->m.get(), b->m.get());
    for (int step = 0; step < 4; ++step) {
        ASSERT_EQ(run_frames(a->m.get(), 25), 25);
        ASSERT_EQ(run_frames(b->m.get(), 25), 25);
        SCOPED_TRACE("after " + std::to_string(25 * (step + 1)) + " frames more");
        expect_same_sections(a->m.get(), b->m.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, SnapshotLive, testing::ValuesIn(LIVE),
                         [](const testing::TestParamInfo<LiveCase>& i) { return std::string(i.param.name); });

std::vector<uint8_t> picture(const Machine* m)
{
    return std::vector<uint8_t>(m->ula.frame_buffer, m->ula.frame_buffer + ULA_FRAME_BYTES);
}

// Ten seconds of Oricium loading in real time (its title picture comes in line by line); three
// steps back give the frames, and the whole machine, of one, two and three seconds ago, and
// the machine runs on from there as it did the first time.
TEST(Rewind, StepsBackASecondAtATime)
{
    std::string missing;
    auto rig = boot({2, 0, "Oricium12.tap", nullptr, 0}, &missing);
    if (!rig) GTEST_SKIP() << "missing " << missing;
    Machine* m = rig->m.get();
    std::vector<std::vector<uint8_t>> at, state;   // the picture and the machine after each second
    for (int s = 1; s <= 10; ++s) {
        ASSERT_EQ(run_frames(m, 50), 50);
        at.push_back(picture(m));
        state.push_back(encode(m));
    }
    EXPECT_EQ(rewind_count(m), 10);
    EXPECT_NE(at[8], at[7]) << "the picture changes from second to second";
    EXPECT_NE(at[7], at[6]);
    std::string why;
    for (int back = 1; back <= 3; ++back) {
        ASSERT_EQ(rewind_step(m, 1, &why), 1) << why;
        EXPECT_TRUE(picture(m) == at[size_t(9 - back)]) << back << " s back";
        EXPECT_TRUE(encode(m) == state[size_t(9 - back)]) << back << " s back";
    }
    ASSERT_EQ(run_frames(m, 50), 50);
    EXPECT_TRUE(picture(m) == at[7]);
    EXPECT_TRUE(encode(m) == state[7]);
    // The monitor's "rw 2" goes back two seconds at once: to 6 s.
    MonitorState* ms = machine_monitor(m);
    mon_command(ms, m, "rw 2", nullptr);
    EXPECT_EQ(ms->console.lines.back(), "Rewound 2 seconds");
    EXPECT_TRUE(picture(m) == at[5]);
    mon_command(ms, m, "rw 0", nullptr);
    EXPECT_EQ(ms->console.lines.back(), "Seconds expected (1-60)");
}

// A minute at most: the oldest second goes first, and a Sedoric disk in the drive costs its
// bytes once, not once a second.
TEST(Rewind, KeepsTheLastMinuteInBoundedMemory)
{
    std::string missing;
    auto rig = boot({2, 2, nullptr, "SEDORIC4.DSK", 1}, &missing);
    if (!rig) GTEST_SKIP() << "missing " << missing;
    Machine* m = rig->m.get();
    ASSERT_EQ(run_frames(m, 50 * 70), 50 * 70);
    EXPECT_EQ(rewind_count(m), REWIND_SECONDS);
    EXPECT_LT(rewind_memory(m), size_t(64) << 20);
    std::string why;
    EXPECT_EQ(rewind_step(m, 60, &why), 59) << "the oldest of 60 is 59 steps back";
    EXPECT_EQ(rewind_step(m, 1, &why), 0);
    EXPECT_EQ(why, "Nothing to rewind");
}

} // namespace
