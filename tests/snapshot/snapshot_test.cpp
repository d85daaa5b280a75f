// Snapshot files against fixtures written by hand from the block layout: each machine type and
// interface loads and runs, the saver gives back the very bodies it was given, a second save is
// byte-identical, and every kind of bad file is refused with its message and no change at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "disk/disk_drive.h"
#include "monitor/monitor_state.h"
#include "monitor/symbols.h"
#include "snapshot/snapshot.h"
#include "support/machine_ptr.h"
#include "support/run_program.h"
#include "support/snapshot_writer.h"
#include "support/test_host.h"

namespace {

// ROM files of our own (no real ROM is needed: a fixture's program runs in RAM).
struct FakeRoms {
    // The ROM files live here, and boot() also gives this directory as the disk path, so images
    // saved by a test land in it. It must outlive the rigs booted from it.
    TempDir dir;
    FakeRoms()
    {
        const struct { const char* name; size_t size; } roms[] = {
            {"basic11b", 16384}, {"basic10", 16384}, {"pravetzt", 16384}, {"telmon24", 16384},
            {"hyperbas", 16384}, {"teleass", 16384}, {"microdis", 8192},  {"jasmin", 2048},
            {"bd500", 8192},     {"8dos2", 512},
        };
        std::string roms_dir = dir.path + "/roms";
        std::string cmd = "mkdir -p '" + roms_dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        for (const auto& r : roms) {
            std::ofstream out(roms_dir + "/" + r.name + ".rom", std::ios::binary);
            // 0xEA is the 6502's NOP, so these files have a size but no usable code: even their
            // vectors read $EAEA.
            for (size_t i = 0; i < r.size; ++i) out.put(char(0xEA));
        }
    }
    // The path has no extension, because the machine adds one: the missing-ROM test sets "nothere"
    // and is told about "nothere.rom".
    std::string rom(const char* name) const { return dir.path + "/roms/" + name; }
};

// Members are destroyed in reverse order, so the machine goes first, while the host installed in
// it still exists. Swapping the two would turn that round.
struct Rig {
    TestHost host;
    MachinePtr m;
};

// The destination must be a buffer of at least 1024 bytes, since that limit is fixed here and not
// taken from the array. Longer text is cut and still terminated.
void set_text(char* dst, const std::string& s) { std::snprintf(dst, 1024, "%s", s.c_str()); }

// Builds a running machine from the fake ROMs. Paths are set after startup_defaults and before
// startup_machine, so the start-up sees these and not the defaults. A failed start is only an
// EXPECT, so the rig still comes back and the test carries on with the failure recorded.
std::unique_ptr<Rig> boot(const FakeRoms& roms, int type, int drive = DRV_NONE)
{
    auto r = std::make_unique<Rig>();
    r->m.reset(new Machine{});
    Machine* m = r->m.get();
    startup_defaults(m);
    r->host.install(m);
    set_text(m->opt.oric1rom, roms.rom("basic10"));
    set_text(m->opt.atmosrom, roms.rom("basic11b"));
    set_text(m->opt.pravetzrom, roms.rom("pravetzt"));
    set_text(m->opt.mdiscrom, roms.rom("microdis"));
    set_text(m->opt.jasminrom, roms.rom("jasmin"));
    set_text(m->opt.bd500rom, roms.rom("bd500"));
    set_text(m->opt.pravetz8drom, roms.rom("8dos2"));
    set_text(m->opt.telebank[5], roms.rom("teleass"));
    set_text(m->opt.telebank[6], roms.rom("hyperbas"));
    set_text(m->opt.telebank[7], roms.rom("telmon24"));
    set_text(m->opt.diskpath, roms.dir.path);
    set_text(m->opt.telediskpath, roms.dir.path);
    set_text(m->opt.pravdiskpath, roms.dir.path);
    StartupOptions o;
    startup_options_defaults(&o);
    o.machine = type;
    o.drive = drive;
    EXPECT_TRUE(startup_machine(m, &o));
    return r;
}

std::vector<uint8_t> encode(Machine* m)
{
    std::vector<uint8_t> out;
    snapshot_encode(m, &out);
    return out;
}

struct FixtureCase {
    const char* name;
    SnapFixture f;
};

// The values are type, drive, MFM disks, Pravetz disks, tape and symbols. So {3, 2, 1, 0, false,
// true} is a Telestrat with drive type 2, one MFM disk, no tape, and symbols.
const FixtureCase FIXTURES[] = {
    {"oric1", {0, 0, 0, 0, false, false}},
    {"oric1_16k", {1, 0, 0, 0, false, false}},
    {"atmos_tape_symbols", {2, 0, 0, 0, true, true}},
    {"atmos_jasmin", {2, 1, 1, 0, false, false}},
    {"atmos_microdisc", {2, 2, 2, 0, false, true}},
    {"atmos_bd500", {2, 3, 0, 0, false, false}},
    {"telestrat", {3, 2, 1, 0, false, true}},
    {"pravetz", {4, 4, 0, 2, false, false}},
    {"pravetz_no_disk", {4, 0, 0, 0, true, false}},
};
// GoogleTest finds this by its name and argument types, and prints the case's name in failures
// instead of a dump of the struct's bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class SnapshotFixtures : public testing::TestWithParam<FixtureCase> {
protected:
    FakeRoms roms;
};

// Loaded into an Oric-1 without a disk interface: the machine switches, and the program runs.
TEST_P(SnapshotFixtures, LoadsAndRuns)
{
    const SnapFixture& f = GetParam().f;
    auto rig = boot(roms, MACH_ORIC1);
    Machine* m = rig->m.get();
    const SnapBytes file = make_fixture_snapshot(f);
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(m, file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    EXPECT_EQ(int(m->type), f.type);
    // A Telestrat is expected to have the Microdisc whatever drive the fixture names; the other
    // machines take the drive from the file.
    EXPECT_EQ(m->drive_type, f.type == 3 ? DRV_MICRODISC : f.drive);
    EXPECT_EQ(m->cpu.a, 0x11);
    EXPECT_EQ(m->cpu.x, 0x22);
    EXPECT_EQ(m->cpu.y, 0x33);
    EXPECT_EQ(m->cpu.sp, 0xF0);
    EXPECT_EQ(m->cpu.flag_i, 1);
    EXPECT_EQ(m->cpu.flag_c, 1);
    EXPECT_EQ(m->cpu.flag_z, 0);
    EXPECT_EQ(m->cpu.cycle_count, 1000u);
    EXPECT_EQ(m->via.t1l[0], 0x34);
    EXPECT_EQ(m->via.t1l[1], 0x12);
    EXPECT_EQ(m->via.t1c, 0x1000);
    EXPECT_EQ(m->ay.regs[7], 0x7F);
    for (int d = 0; d < f.mfm_disks; ++d) {
        ASSERT_TRUE(m->fdc.disks[d]) << d;
        // A 256-byte header and two tracks of 6400 bytes: 13056 bytes, the size the saved file
        // must have too.
        EXPECT_EQ(m->fdc.disks[d]->data_len, 256u + 2 * 6400);
        const std::string name = roms.dir.path + "/SNAPDISK" + std::to_string(d) + ".DSK";
        EXPECT_EQ(std::string(m->fdc.disks[d]->path), name);
        // Nothing is written there until the disk is saved; saving it writes that file.
        EXPECT_FALSE(file_exists(name));
        EXPECT_TRUE(disk_save_own(m, d));
        EXPECT_EQ(read_file(name).size(), 256u + 2 * 6400);
    }
    for (int d = 0; d < f.pravetz_disks; ++d) {
        ASSERT_TRUE(m->fdc.disks[d]) << d;
        // The first byte carries the drive number, 0xA0 for drive 0 and 0xA1 for drive 1, so disks
        // loaded into each other's drives would fail here.
        EXPECT_EQ(m->fdc.disks[d]->data[0], 0xA0 + d);
        ASSERT_TRUE(m->disk.pravetz[d].nib);
        EXPECT_EQ(m->disk.pravetz[d].nib->tracks[0][0], 0xFF);
    }
    EXPECT_EQ(m->tape.tape_len, f.tape ? 20 : 0);
    if (f.symbols) {
        const MonitorState* ms = machine_monitor(m);
        ASSERT_EQ(ms->user_symbols.count, 1u);
        EXPECT_STREQ(ms->user_symbols.entries[0].name, "COUNTER");
        EXPECT_EQ(ms->user_symbols.entries[0].addr, FIXTURE_COUNTER);
        EXPECT_EQ(m->cpu.bp_addr[0], 0x0600);
        EXPECT_EQ(m->cpu.bp_enabled, 1);
        if (f.type == 3) {
            ASSERT_EQ(ms->bank_symbols[7].count, 1u);
            EXPECT_STREQ(ms->bank_symbols[7].entries[0].name, "BANKSEVEN");
        }
    }
    // A frame of 9-cycle loops counts the byte up 2218 times (170 once wrapped).
    ASSERT_EQ(run_frames(m, 1), 1);
    // The frame can end at any point of the loop, so the program counter gets a range and the
    // count a margin of two either way.
    EXPECT_GE(m->cpu.next_pc, FIXTURE_PC);
    EXPECT_LE(m->cpu.next_pc, FIXTURE_PC + 3);
    EXPECT_NEAR(m->mem[FIXTURE_COUNTER], 170, 2);
    // The counter goes on from the 1000 cycles restored from the file, so one frame must bring it
    // past 20000.
    EXPECT_GT(m->cpu.cycle_count, 1000u + 19000);
}

// Saved again at once, every block of the hand-written file comes back with the very same body,
// in the same order; our own block and its frame buffer follow.
TEST_P(SnapshotFixtures, SaverWritesBackTheBodiesItWasGiven)
{
    const SnapFixture& f = GetParam().f;
    auto rig = boot(roms, MACH_ATMOS);
    Machine* m = rig->m.get();
    const SnapBytes file = make_fixture_snapshot(f);
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(m, file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    const SnapBytes saved = encode(m);
    const auto want = snapshot_blocks(file), got = snapshot_blocks(saved);
    // The two extra blocks are the ones checked after the loop. This has to be an ASSERT, because
    // the loop indexes got by the positions of want.
    ASSERT_EQ(got.size(), want.size() + 2);
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].tag + " block " + std::to_string(i));
        ASSERT_EQ(got[i].tag, want[i].tag);
        ASSERT_EQ(got[i].length, want[i].length);
        // The range covers the 8-byte header (4 for the tag, 4 for the length) and the body.
        // std::equal takes no end for its second range, so the length check above is what keeps it
        // inside the right block of the saved file.
        EXPECT_TRUE(std::equal(file.begin() + long(want[i].offset), file.begin() + long(want[i].offset + 8 + want[i].length),
                               saved.begin() + long(got[i].offset)));
    }
    EXPECT_EQ(got[want.size()].tag, "VLM");
    EXPECT_EQ(got[want.size() + 1].tag, "DATA");
    EXPECT_EQ(got[want.size() + 1].length, 240u * 224u);
}

// Save, load into another machine, save again: the same bytes, also after running.
TEST_P(SnapshotFixtures, SaveLoadSaveIsByteIdentical)
{
    const SnapFixture& f = GetParam().f;
    // The second machine starts as a different type, so anything the load failed to replace would
    // show up as a difference.
    auto a = boot(roms, MACH_ATMOS), b = boot(roms, MACH_TELESTRAT);
    const SnapBytes file = make_fixture_snapshot(f);
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(a->m.get(), file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    // Two frames take the machine away from the tidy values of the hand-written file, so the
    // snapshot holds a state reached by running.
    ASSERT_EQ(run_frames(a->m.get(), 2), 2);
    const SnapBytes first = encode(a->m.get());
    ASSERT_TRUE(snapshot_load_bytes(b->m.get(), first.data(), first.size(), SNAP_LOAD_FILE, &error)) << error;
    EXPECT_TRUE(encode(b->m.get()) == first);
    // Both machines run on from the same snapshot. State that was left out of the file but affects
    // execution would make them drift apart, which the comparison before this step could not show.
    ASSERT_EQ(run_frames(a->m.get(), 2), 2);
    ASSERT_EQ(run_frames(b->m.get(), 2), 2);
    EXPECT_TRUE(encode(b->m.get()) == encode(a->m.get()));
}

// The generator names each test after its case, as in
// Machines/SnapshotFixtures.LoadsAndRuns/oric1. GoogleTest wants these names unique and made of
// letters, digits and underscores, so new table entries must keep to that. TEST_P bodies defined
// further down are instantiated as well.
INSTANTIATE_TEST_SUITE_P(Machines, SnapshotFixtures, testing::ValuesIn(FIXTURES),
                         [](const testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.name); });

std::vector<std::string> tags(const SnapBytes& file)
{
    std::vector<std::string> t;
    for (const SnapBlockView& b : snapshot_blocks(file)) t.push_back(b.tag);
    return t;
}

TEST(SnapshotBlocks, AnAtmosWithAMicrodiscAndTwoDisksInTheWrittenOrder)
{
    FakeRoms roms;
    // It starts with another machine type and another disk interface, so both have to be swapped
    // by the load, and a leftover Jasmin block would break the list below.
    auto rig = boot(roms, MACH_ORIC1, DRV_JASMIN);
    SnapFixture f;
    f.drive = DRV_MICRODISC;
    f.mfm_disks = 2;
    const SnapBytes file = make_fixture_snapshot(f);
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(rig->m.get(), file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    EXPECT_EQ(rig->m->type, MACH_ATMOS);
    // The first DATA belongs to OSN and holds the memory; each DSK is followed by its own DATA.
    // The order is part of the check, not only the set of tags.
    const std::vector<std::string> want = {"OSN", "DATA", "TAP", "PCH", "CPU", "AY",   "VIA",  "MDC",
                                           "WDD", "DSK",  "DATA", "DSK", "DATA", "VLM", "DATA"};
    EXPECT_EQ(tags(encode(rig->m.get())), want);
}

TEST(SnapshotBlocks, ATelestratWritesBanksSerialChipAndSecondVia)
{
    FakeRoms roms;
    auto rig = boot(roms, MACH_TELESTRAT);
    // No drive was asked for at boot, yet MDC and WDD are expected, as the Telestrat has its disk
    // controller built in.
    const std::vector<std::string> want = {"OSN", "DATA", "TAP", "PCH", "CPU", "AY",  "VIA", "MDC",
                                           "WDD", "BNK",  "ACI", "TVA", "VLM", "DATA"};
    EXPECT_EQ(tags(encode(rig->m.get())), want);
}

// --- Bad input ---------------------------------------------------------------------------------

struct Broken {
    std::string name;
    SnapBytes file;
    std::string message;
};

class SnapshotRefused : public testing::Test {
protected:
    FakeRoms roms;
    SnapBytes good;
    std::vector<SnapBlockView> blocks;
    // The fixture has a tape, symbols and a disk on a Microdisc so that the tests find a TAP, SYU,
    // DSK and WDD block to damage. Its machine type is left at the default, an Atmos.
    void SetUp() override
    {
        SnapFixture f;
        f.drive = DRV_MICRODISC;
        f.mfm_disks = 1;
        f.tape = true;
        f.symbols = true;
        good = make_fixture_snapshot(f);
        blocks = snapshot_blocks(good);
    }
    // The file is refused with `message`, and the running machine (an Oric-1 with a Jasmin that
    // has run a while) is exactly as before.
    void expect_refused(const SnapBytes& file, const std::string& message)
    {
        auto rig = boot(roms, MACH_ORIC1, DRV_JASMIN);
        Machine* m = rig->m.get();
        // Running first makes the state differ from a fresh boot, so a refused load that merely
        // reset the machine would be noticed.
        run_frames(m, 2);
        const SnapBytes before = encode(m);
        std::string error;
        EXPECT_FALSE(snapshot_load_bytes(m, file.data(), file.size(), SNAP_LOAD_FILE, &error));
        EXPECT_EQ(error, message);
        // This sees only what snapshot_encode writes, so the type and drive are checked on their
        // own and one more frame shows that the machine still runs.
        EXPECT_TRUE(encode(m) == before);
        EXPECT_EQ(m->type, MACH_ORIC1);
        EXPECT_EQ(m->drive_type, DRV_JASMIN);
        EXPECT_EQ(run_frames(m, 1), 1);
    }
    // Gives the offset of the first block with this tag in the good file, so "DATA" means the
    // memory block after OSN and "DSK" the first disk. An absent tag fails the test and returns 0,
    // which is also the offset of the first block.
    size_t at(const char* tag) const
    {
        for (const SnapBlockView& b : blocks)
            if (b.tag == tag) return b.offset;
        ADD_FAILURE() << "no " << tag;
        return 0;
    }
};

// Cut at every block boundary before the last required block, and inside every block's header
// and body.
TEST_F(SnapshotRefused, TruncatedFiles)
{
    // The last block a load cannot do without (disks, symbols and breakpoints may be absent).
    const size_t required_end = at("WDD") + 8 + 38;
    for (const SnapBlockView& b : blocks) {
        SCOPED_TRACE(b.tag + " at " + std::to_string(b.offset));
        // The first two cuts fall inside the 8-byte header and give a read error. The other three
        // leave the header whole but the body short, which is a structure error. Optional blocks
        // are cut too: they may be absent, but not incomplete.
        const size_t cuts[] = {b.offset + 3, b.offset + 7, b.offset + 8, b.offset + 8 + b.length / 2,
                               b.offset + 8 + b.length - 1};
        for (size_t cut : cuts) {
            const SnapBytes file(good.begin(), good.begin() + long(cut));
            expect_refused(file, cut < b.offset + 8 ? "Snapshot load failed: Read error (4)"
                                                    : "Snapshot load failed: Invalid file structure (5)");
        }
        // A cut exactly between two blocks leaves a well-formed file that lacks a later required
        // block. The comparison is strict because a cut at the end of WDD leaves all the required
        // blocks in place.
        if (b.offset + 8 + b.length < required_end) {
            const SnapBytes file(good.begin(), good.begin() + long(b.offset + 8 + b.length));
            auto rig = boot(roms, MACH_ORIC1, DRV_JASMIN);
            const SnapBytes before = encode(rig->m.get());
            std::string error;
            EXPECT_FALSE(snapshot_load_bytes(rig->m.get(), file.data(), file.size(), SNAP_LOAD_FILE, &error));
            // Only the start of the message is compared, since the number in brackets depends on
            // which block is missing. rfind with position 0 tests for a prefix.
            EXPECT_EQ(error.rfind("Snapshot load failed: Invalid file (", 0), 0u) << error;
            EXPECT_TRUE(encode(rig->m.get()) == before);
        }
    }
    expect_refused({}, "Snapshot load failed: Invalid file (9)");
}

TEST_F(SnapshotRefused, WrongSizesTagsAndValues)
{
    std::vector<Broken> cases;
    // Each change works on its own copy of the good file. The offsets from at() belong to the
    // unchanged file, so a change that inserts or erases bytes must look up its offset first or
    // touch nothing behind the edit.
    const auto with = [&](const std::string& name, auto change, const std::string& message) {
        SnapBytes f = good;
        change(f);
        cases.push_back({name, f, message});
    };
    with("zero length", [&](SnapBytes& f) { put_be32(&f, at("CPU") + 4, 0); }, "Snapshot load failed: Invalid file structure (5)");
    // In 32-bit arithmetic the end of this block would wrap: offset + 8 + 0xFFFFFFF0 is offset -
    // 8, which looks like a place inside the file. The length has to be refused before such a sum
    // is relied on.
    with("huge length", [&](SnapBytes& f) { put_be32(&f, at("AY") + 4, 0xFFFFFFF0); }, "Snapshot load failed: Invalid file structure (5)");
    // The extra byte goes in at the end of the 21-byte body, so the following blocks still line up
    // with the new length. That way the size check for CPU refuses the file, not the block
    // structure.
    with("CPU of 22 bytes", [&](SnapBytes& f) {
        const size_t c = at("CPU");
        put_be32(&f, c + 4, 22);
        f.insert(f.begin() + long(c + 8 + 21), 0);
    }, "Snapshot load failed: Invalid file (11)");
    // One byte is taken out along with the lowered length, again to keep the later blocks in step.
    with("VIA of 38 bytes", [&](SnapBytes& f) {
        const size_t v = at("VIA");
        put_be32(&f, v + 4, 38);
        f.erase(f.begin() + long(v + 8));
    }, "Snapshot load failed: Invalid file (11)");
    // A renamed block counts as unknown and is passed over, so the error is that of a missing CPU
    // block. The WDD case below works the same way.
    with("unknown tag for CPU", [&](SnapBytes& f) { std::memcpy(&f[at("CPU")], "QQQ", 3); }, "Snapshot load failed: Invalid file (9)");
    with("OSN without its DATA", [&](SnapBytes& f) { std::memcpy(&f[at("DATA")], "DATB", 4); }, "Snapshot load failed: Invalid file (10)");
    with("machine type 5", [&](SnapBytes& f) { f[at("OSN") + 8] = 5; }, "Snapshot load failed: Invalid file (17)");
    // Byte 14 of the OSN body is the drive type. The value 4 is valid in itself, as the Pravetz
    // fixture shows, but not together with an Atmos.
    with("Pravetz interface on an Atmos", [&](SnapBytes& f) { f[at("OSN") + 8 + 14] = 4; }, "Snapshot load failed: Invalid file (18)");
    // 81921 is one byte more than 80 KB (81920). The inserted byte makes the body as long as the
    // header claims, so it is the limit on memory that is tested.
    with("memory larger than the machine's", [&](SnapBytes& f) {
        const size_t d = at("DATA");
        put_be32(&f, d + 4, 81921);
        f.insert(f.begin() + long(d + 8), 0);
    }, "Snapshot load failed: Invalid file (18)");
    with("disk in drive 4", [&](SnapBytes& f) { put_be16(&f, at("DSK") + 8, 4); }, "Snapshot load failed: Invalid file (20)");
    // The DSK header now promises 6656 bytes while the DATA block still has 13056.
    with("disk DATA longer than its header says", [&](SnapBytes& f) { put_be32(&f, at("DSK") + 8 + 12, 256 + 6400); }, "Snapshot load failed: Invalid file (20)");
    with("disk of 300 tracks", [&](SnapBytes& f) { put_be16(&f, at("DSK") + 8 + 2, 300); }, "Snapshot load failed: Invalid file (20)");
    // The tape holds 20 bytes, so a tape_len of 21 is the smallest value that asks for more than
    // the block has. The next case leaves the length alone and puts the position at 99.
    with("tape DATA shorter than tape_len", [&](SnapBytes& f) { put_be32(&f, at("TAP") + 8 + 3, 21); }, "Snapshot load failed: Invalid file (11)");
    with("tape position past its end", [&](SnapBytes& f) { put_be32(&f, at("TAP") + 8 + 7, 99); }, "Snapshot load failed: Invalid file (11)");
    with("keyboard row 9", [&](SnapBytes& f) { put_be32(&f, at("AY") + 8 + 149, 9); }, "Snapshot load failed: Invalid file (11)");
    with("symbol name running past the block", [&](SnapBytes& f) { put_be32(&f, at("SYU") + 8, 200); }, "Snapshot load failed: Invalid file (11)");
    with("no WDD", [&](SnapBytes& f) { std::memcpy(&f[at("WDD")], "WDX", 3); }, "Snapshot load failed: Invalid file (9)");
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.file, c.message);
    }
}

// Blocks the loader does not know are passed over, before and after the others.
TEST_F(SnapshotRefused, UnknownBlocksArePassedOver)
{
    // The writer is used twice, once for a block in front of the good file and, after clearing it,
    // once for a block behind it.
    SnapFileWriter w;
    w.block("XYZ", {1, 2, 3});
    SnapBytes file = w.file;
    file.insert(file.end(), good.begin(), good.end());
    w.file.clear();
    w.block("AUX", {9});
    file.insert(file.end(), w.file.begin(), w.file.end());
    auto rig = boot(roms, MACH_ORIC1);
    std::string error;
    EXPECT_TRUE(snapshot_load_bytes(rig->m.get(), file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    EXPECT_EQ(rig->m->type, MACH_ATMOS);
    // Our own block as another version wrote it (another length): the written blocks alone.
    const SnapBytes ours = encode(rig->m.get());
    SnapBytes other(ours.begin(), ours.end());
    size_t vlm = 0;
    for (const SnapBlockView& b : snapshot_blocks(other))
        if (b.tag == "VLM") vlm = b.offset;
    ASSERT_NE(vlm, 0u);
    // The body of VLM runs from vlm + 8 to the start of the last block; the new length is that
    // plus one. The block list is read from the file before this write changes the length.
    put_be32(&other, vlm + 4, uint32_t(snapshot_blocks(other).back().offset - vlm - 8 + 1));
    // The zero fills the extra byte at the end of the VLM body. The position comes from the
    // untouched copy, because in the other one the length is already raised and the byte not yet
    // there, so its blocks no longer line up.
    other.insert(other.begin() + long(snapshot_blocks(ours).back().offset), 0);
    auto again = boot(roms, MACH_ORIC1);
    EXPECT_TRUE(snapshot_load_bytes(again->m.get(), other.data(), other.size(), SNAP_LOAD_FILE, &error)) << error;
    EXPECT_EQ(again->m->cpu.a, rig->m->cpu.a);
    EXPECT_EQ(again->m->type, MACH_ATMOS);
}

TEST_F(SnapshotRefused, AMachineWhoseRomIsMissing)
{
    auto rig = boot(roms, MACH_ATMOS);
    Machine* m = rig->m.get();
    // The path is changed only after the boot, so the Atmos starts normally and the ROM is first
    // missed when the snapshot asks for an Oric-1.
    set_text(m->opt.oric1rom, roms.dir.path + "/roms/nothere");
    SnapFixture f;
    f.type = MACH_ORIC1;
    const SnapBytes file = make_fixture_snapshot(f);
    const SnapBytes before = encode(m);
    std::string error;
    EXPECT_FALSE(snapshot_load_bytes(m, file.data(), file.size(), SNAP_LOAD_FILE, &error));
    // The message is compared as a prefix, which leaves room for further text after the file name.
    EXPECT_EQ(error.rfind("Unable to open '" + roms.dir.path + "/roms/nothere.rom'", 0), 0u) << error;
    EXPECT_TRUE(encode(m) == before);
    EXPECT_EQ(m->type, MACH_ATMOS);
}

// The file form: the message box, and the monitor's answer.
TEST_F(SnapshotRefused, TheFileFormShowsItsMessage)
{
    auto rig = boot(roms, MACH_ATMOS);
    Machine* m = rig->m.get();
    const std::string path = roms.dir.path + "/bad.sna";
    // 100 bytes end inside the body of a block, hence the structure error (5) expected below and
    // not the read error (4).
    SnapBytes file(good.begin(), good.begin() + 100);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    EXPECT_FALSE(snapshot_load(m, path.c_str()));
    EXPECT_FALSE(snapshot_load(m, (roms.dir.path + "/none.sna").c_str()));
    ASSERT_EQ(rig->host.messages.size(), 2u);
    EXPECT_EQ(rig->host.messages[0], "Velmarune Request: Snapshot load failed: Invalid file structure (5)");
    EXPECT_EQ(rig->host.messages[1], "Velmarune Request: Unable to open snapshot file (16)");
    EXPECT_FALSE(snapshot_save(m, (roms.dir.path + "/no/such/dir/x.sna").c_str()));
    EXPECT_EQ(rig->host.messages.back(), "Velmarune Request: Unable to create snapshot file (2)");
}

} // namespace

namespace {

// Every member a record keeps in its saved section comes back from a snapshot: a machine
// loaded from another's snapshot holds the very same bytes there.
TEST_P(SnapshotFixtures, EverySavedSectionComesBack)
{
    const SnapFixture& f = GetParam().f;
    auto a = boot(roms, MACH_ATMOS), b = boot(roms, MACH_TELESTRAT);
    const SnapBytes file = make_fixture_snapshot(f);
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(a->m.get(), file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    ASSERT_EQ(run_frames(a->m.get(), 3), 3);
    const SnapBytes saved = encode(a->m.get());
    ASSERT_TRUE(snapshot_load_bytes(b->m.get(), saved.data(), saved.size(), SNAP_LOAD_FILE, &error)) << error;
    // These entries point into the two machines, so neither machine may run or be destroyed before
    // the comparison is done.
    SavedSection sa[MACHINE_SAVED_SECTIONS], sb[MACHINE_SAVED_SECTIONS];
    const int n = machine_saved_sections(a->m.get(), sa, MACHINE_SAVED_SECTIONS);
    ASSERT_EQ(machine_saved_sections(b->m.get(), sb, MACHINE_SAVED_SECTIONS), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(sa[i].size, sb[i].size);
        const auto* pa = static_cast<const uint8_t*>(sa[i].at);
        const auto* pb = static_cast<const uint8_t*>(sb[i].at);
        // The comparison is byte by byte and includes any padding, so a pointer kept in such a
        // section would differ between two machines and fail here.
        for (size_t k = 0; k < sa[i].size; ++k)
            EXPECT_EQ(pa[k], pb[k]) << "section " << i << " byte " << k;
    }
}

} // namespace
