// Runs recorded and replayed by the program itself: the replay reaches the recorded run's last
// frame and memory; a recording is refused on another ROM or machine, and a damaged one is
// refused without harm, each with its message and exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, and opening replaces an existing file, so one name can
// be reused. The temporary stream is closed when the statement ends, before a program run could
// read the file.
void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets a fresh TempDir with the ROMs linked into it. A skip in SetUp keeps the test's
// body from running.
struct ReplayRun : ::testing::Test {
    TempDir dir;
    void SetUp() override
    {
        std::string missing;
        if (!link_shared_roms(dir.path, {"basic11b", "basic10"}, &missing)) GTEST_SKIP() << "missing " << missing;
    }
    // Runs the program without a window. Relative file names in args are meant for the folder the
    // program runs in: the test's own, unless where names another.
    ProgramResult run(std::vector<std::string> args, const std::string& where = "")
    {
        args.insert(args.begin(), {VM_PROGRAM, "--headless"});
        return run_program(args, where.empty() ? dir.path : where);
    }
    // A run of a typed BASIC program, recorded.
    void record(const std::string& file)
    {
        // The doubled backslashes hand the program a backslash and an n, not a newline character.
        // The picture and snapshot saved here are what a replay is compared with.
        const ProgramResult r = run({"--frames", "400", "--type", "10 FORI=1TO40:?I*I;:NEXT\\nRUN\\n", "--record", file,
                                     "--screen-png", "rec.png", "--save-snapshot", "rec.sna"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
};

TEST_F(ReplayRun, ReplayReachesTheRecordedFrameAndMemory)
{
    record("run.vmr");
    // The replay's own command line types nothing: the typing is the recording's.
    const ProgramResult r = run({"--replay", "run.vmr", "--screen-png", "play.png", "--save-snapshot", "play.sna"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Replay finished"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path + "/play.png"), read_file(dir.path + "/rec.png"));
    const std::string rec = read_file(dir.path + "/rec.sna");
    // Without this, two empty snapshots would compare as equal and prove nothing.
    ASSERT_FALSE(rec.empty());
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // snapshots.
    EXPECT_TRUE(read_file(dir.path + "/play.sna") == rec) << "the memory differs";
}

TEST_F(ReplayRun, AnotherRomOrMachineIsRefusedWithTheMessage)
{
    record("run.vmr");
    // The same ROM with one byte changed, in a folder of its own.
    TempDir other;
    fs::create_directory(other.path + "/roms");
    std::string rom = read_file(dir.path + "/roms/basic11b.rom");
    ASSERT_EQ(rom.size(), 16384u);
    // XOR with a non-zero mask is sure to change the byte, and the size stays 16384, so the ROM
    // can be told apart only by its contents.
    rom[100] = static_cast<char>(rom[100] ^ 0x55);
    write_bytes(other.path + "/roms/basic11b.rom", rom);
    // This run works in the other folder, so the recording is named by its path in the first one.
    // The message must quote that path as it was given.
    const std::string file = dir.path + "/run.vmr";
    ProgramResult r = run({"--replay", file, "--screen-png", "x.png"}, other.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Cannot replay '" + file + "': it needs the system ROM of CRC-32 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("and this machine's has CRC-32"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(other.path + "/x.png"));
    r = run({"-m", "oric1", "--replay", "run.vmr"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("it was recorded on the Oric Atmos with no disk interface, and this machine is the Oric-1"),
              std::string::npos)
        << r.err;
}

TEST_F(ReplayRun, DamagedFilesAreRefusedAndNothingRuns)
{
    record("run.vmr");
    const std::string whole = read_file(dir.path + "/run.vmr");
    // Leaves room for the cuts below: even at 61 bytes, taking 16 off the end leaves 45, more than
    // the 34 of the header cut.
    ASSERT_GT(whole.size(), 60u);
    std::string garbled = whole;
    // Starting at 40 leaves the first fields whole, so the file still begins like a replay file.
    // Each byte touched does change: b*7+13 equals b only if 6*b+13 is a multiple of 256, and that
    // sum is odd. Which check then fails depends on the recording, so only "Cannot replay" is
    // expected.
    for (size_t i = 40; i < garbled.size(); i += 3) garbled[i] = static_cast<char>(garbled[i] * 7 + 13);
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "it is not a replay file"},
        {"header only", whole.substr(0, 20), "it is not a replay file"},
        {"cut in the header", whole.substr(0, 34), "its header is damaged"},
        {"cut in an event", whole.substr(0, whole.size() - 3), "cut short"},
        {"end cut off", whole.substr(0, whole.size() - 16), "cut short"},
        {"garbled", garbled, "Cannot replay"},
    };
    for (const auto& c : cases) {
        write_bytes(dir.path + "/bad.vmr", c.bytes);
        const ProgramResult r = run({"--replay", "bad.vmr", "--screen-png", "bad.png"});
        EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // The picture's name is the same for all cases, so it must be absent after each one.
        EXPECT_FALSE(file_exists(dir.path + "/bad.png")) << c.what;
    }
    const ProgramResult none = run({"--replay", "nothing.vmr"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("nothing.vmr"), std::string::npos) << none.err;
}

// The new folder holds no b.vmr, yet the error is about the two options: the pair is refused
// before a missing file is reported.
TEST_F(ReplayRun, RecordAndReplayTogetherAreRefused)
{
    const ProgramResult r = run({"--record", "a.vmr", "--replay", "b.vmr"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--record and --replay cannot be used together"), std::string::npos) << r.err;
}

} // namespace
