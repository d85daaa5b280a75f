// A snapshot taken by one run and resumed by a fresh one goes on exactly as the first run
// would have: the same picture and the same machine (the whole saved state, memory included)
// after the same number of frames, for each kind of machine and what it was doing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"
#include "support/run_program.h"
#include "support/snapshot_writer.h"

namespace {

SnapBytes bytes_of(const std::string& path)
{
    const std::string s = read_file(path);
    return SnapBytes(s.begin(), s.end());
}

// The body of the first block with the tag.
SnapBytes body(const SnapBytes& file, const std::string& tag)
{
    for (const SnapBlockView& b : snapshot_blocks(file))
        if (b.tag == tag) return SnapBytes(file.begin() + long(b.offset + 8), file.begin() + long(b.offset + 8 + b.length));
    return {};
}

struct ResumeCase {
    const char* name;
    std::vector<std::string> roms;
    std::vector<std::string> args;   // machine options and media
    const char* media;               // a file of ../shared/testdata/media, or null
    const char* type;                // typed before the snapshot, or null
    int before, after;               // frames before the snapshot and after it
    // What the snapshot must catch the machine doing: a block, an offset in it, a byte there
    // (-1: any value but 0).
    const char* tag;
    size_t offset;
    int value;
};

const char* const BASIC_LOOP = "10 FOR I=1 TO 9999:PRINT I;:NEXT\\nRUN\\n";
// Shift register free-running under timer 2 and timer 1 free-running with PB7, while BASIC
// reads the counters in a loop.
const char* const VIA_LOOP = "10 POKE#30B,#D0:POKE#308,#21:POKE#309,0:POKE#30A,#55\\n"
                             "20 A=PEEK(#304)+PEEK(#30A):GOTO 20\\nRUN\\n";

const ResumeCase CASES[] = {
    // BASIC running a program; the CPU somewhere in the ROM's interpreter.
    {"atmos_basic", {"basic11b"}, {}, nullptr, BASIC_LOOP, 300, 60, "CPU", 20, -1},
    {"oric1_basic", {"basic10"}, {"-m", "oric1"}, nullptr, BASIC_LOOP, 300, 60, "OSN", 0, 0},
    // The game running after its turbo load.
    {"oricium_playing", {"basic11b"}, {"--turbotape", "on"}, "Oricium12.tap", nullptr, 700, 150, "TAP", 31, 0},
    // A tape loading in real time, the motor running.
    {"tape_real_time", {"basic11b"}, {"--turbotape", "off"}, "Oricium12.tap", nullptr, 3000, 300, "TAP", 31, 1},
    {"telestrat", {"telmon24", "hyperbas", "teleass", "microdis"}, {"-m", "telestrat"}, "SEDORIC4.DSK", nullptr,
     150, 100, "TVA", 38, 4},
    {"pravetz_dos", {"pravetzt", "8dos2"}, {}, "PRAVETZ-DOS-100.dsk", nullptr, 600, 200, "PVD", 4, 0x30},
    // Sedoric booting: the WD1793 in a read sector command (op 2), DRQ counting down.
    {"sedoric_wd1793_reading", {"basic11b", "microdis"}, {}, "SEDORIC4.DSK", nullptr, 40, 100, "WDD", 13, 2},
    {"via_timers_and_shift_register", {"basic11b"}, {}, nullptr, VIA_LOOP, 400, 37, "VIA", 34, 1},
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class SnapshotResume : public testing::TestWithParam<ResumeCase> {};

TEST_P(SnapshotResume, AFreshRunGoesOnAsTheFirstWould)
{
    const ResumeCase& c = GetParam();
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, c.roms, &missing)) GTEST_SKIP() << "missing " << missing;
    std::vector<std::string> start = c.args;
    if (c.media) {
        const std::string media = shared_path(std::string("testdata/media/") + c.media);
        if (!file_exists(media)) GTEST_SKIP() << "missing " << media;
        std::filesystem::copy_file(media, dir.path + "/" + c.media);
        start.push_back(c.media);
    }
    if (c.type) {
        start.push_back("--type");
        start.push_back(c.type);
    }
    const auto run = [&](std::vector<std::string> args, int frames) {
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--frames", std::to_string(frames)};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProgramResult r = run_program(argv, dir.path, {}, 600);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r;
    };
    std::vector<std::string> whole = start, first = start;
    whole.insert(whole.end(), {"--screen-png", "whole.png", "--save-snapshot", "whole.sna"});
    first.insert(first.end(), {"--save-snapshot", "middle.sna"});
    run(whole, c.before + c.after);
    run(first, c.before);
    // The snapshot named bare, and as the value of -d and -t: detected by its content.
    run({"middle.sna", "--screen-png", "resumed.png", "--save-snapshot", "resumed.sna"}, c.after);
    run({"-d", "middle.sna", "--screen-png", "as_disk.png"}, c.after);
    run({"-t", "middle.sna", "--screen-png", "as_tape.png"}, c.after);

    const SnapBytes middle = bytes_of(dir.path + "/middle.sna");
    const SnapBytes caught = body(middle, c.tag);
    ASSERT_GT(caught.size(), c.offset);
    if (c.value < 0) EXPECT_NE(caught[c.offset], 0) << c.tag;
    else EXPECT_EQ(caught[c.offset], c.value) << c.tag;

    const std::string whole_png = read_file(dir.path + "/whole.png");
    ASSERT_FALSE(whole_png.empty());
    EXPECT_TRUE(read_file(dir.path + "/resumed.png") == whole_png);
    EXPECT_TRUE(read_file(dir.path + "/as_disk.png") == whole_png);
    EXPECT_TRUE(read_file(dir.path + "/as_tape.png") == whole_png);
    const SnapBytes a = bytes_of(dir.path + "/whole.sna"), b = bytes_of(dir.path + "/resumed.sna");
    EXPECT_TRUE(body(a, "DATA") == body(b, "DATA")) << "memory differs";
    const auto blocks_a = snapshot_blocks(a), blocks_b = snapshot_blocks(b);
    ASSERT_EQ(blocks_a.size(), blocks_b.size());
    for (size_t i = 0; i < blocks_a.size(); ++i) {
        SCOPED_TRACE(blocks_a[i].tag + " block " + std::to_string(i));
        ASSERT_EQ(blocks_a[i].length, blocks_b[i].length);
        EXPECT_TRUE(std::equal(a.begin() + long(blocks_a[i].offset), a.begin() + long(blocks_a[i].offset + 8 + blocks_a[i].length),
                               b.begin() + long(blocks_b[i].offset)));
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, SnapshotResume, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ResumeCase>& i) { return std::string(i.param.name); });

// A snapshot the program cannot use stops a scripted run with the message and exit code 1.
TEST(SnapshotCommandLine, ARefusedSnapshotEndsAScriptedRun)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "5", "--save-snapshot", "good.sna"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    SnapBytes cut = bytes_of(dir.path + "/good.sna");
    cut.resize(cut.size() / 2);
    FILE* f = std::fopen((dir.path + "/cut.sna").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(cut.data(), 1, cut.size(), f);
    std::fclose(f);
    r = run_program({VM_PROGRAM, "--headless", "--frames", "5", "cut.sna"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Velmarune Request: Snapshot load failed: Invalid file structure (5)"), std::string::npos) << r.err;
    // A save that cannot be written is a failed save of the run.
    r = run_program({VM_PROGRAM, "--headless", "--frames", "5", "--save-snapshot", "no/such/dir/x.sna"}, dir.path);
    EXPECT_EQ(r.exit_code, HEADLESS_EXIT_SAVE_FAILED);
    EXPECT_NE(r.err.find("Unable to create snapshot file (2)"), std::string::npos) << r.err;
}

// The monitor's "ns" and "nl" through a monitor script: a name from the root is used as it is,
// any other joins the snapshot directory.
TEST(SnapshotMonitor, SavesAndLoadsFromTheConsole)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) GTEST_SKIP() << "missing " << missing;
    std::filesystem::create_directories(dir.path + "/snapshots");
    const std::string script = dir.path + "/script.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "ns here.sna\nns %s/abs.sna\nnl here.sna\nnl nothere.sna\nqe\n", dir.path.c_str());
    std::fclose(f);
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "100", "--debug", "--monitor-script", script},
                                        dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Snapshot saved"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Snapshot loaded"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Snapshot load failed"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir.path + "/snapshots/here.sna"));
    EXPECT_TRUE(file_exists(dir.path + "/abs.sna"));
    EXPECT_TRUE(read_file(dir.path + "/snapshots/here.sna") == read_file(dir.path + "/abs.sna"));
}

} // namespace
