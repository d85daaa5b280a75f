// The program with files that are not what it expects: files named at start that are missing
// or are no regular files, special files in every place a file is read, and saves cut short
// (the run ending, the program killed) or refused (a full disk).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/headless.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

// The shared Atmos ROM with our patch file beside it, and an empty tapes folder.
bool make_atmos_dir(const std::string& dir, std::string* missing)
{
    if (!link_shared_roms(dir, {"basic11b"}, missing)) return false;
    fs::create_directories(dir + "/tapes");
    std::error_code ec;
    fs::copy_file(std::string(VM_SOURCE_DIR) + "/roms/basic11b.pch", dir + "/roms/basic11b.pch", ec);
    return !ec;
}

void write_text(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::vector<std::string> headless(std::vector<std::string> args, int frames = 5)
{
    std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--frames", std::to_string(frames)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// --- Files named at start that are not there ---------------------------------------------------

TEST(FilesE2e, AMissingFileNamedAtStartIsNamedWithItsReasonAndEndsTheRun)
{
    TempDir dir;
    std::string missing;
    if (!make_atmos_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* settings;   // velmarune.cfg, or null
        const char* message;
    };
    const Case cases[] = {
        {"tape", {"-t", "none.tap"}, nullptr, "'none.tap': No such file or directory"},
        {"tape_long", {"--tape", "tapes/none.tap"}, nullptr, "'tapes/none.tap': No such file or directory"},
        {"disk", {"-d", "none.dsk"}, nullptr, "'none.dsk': No such file or directory"},
        {"symbols", {"-s", "none.sym"}, nullptr, "'none.sym': No such file or directory"},
        {"rom", {"--atmosrom", "roms/none"}, nullptr, "'roms/none.rom': No such file or directory"},
        {"rom_setting", {}, "atmosrom = 'roms/none'\n", "'roms/none.rom': No such file or directory"},
        {"mapping", {}, "autoload_keyboard_mapping = 'none.kma'\n", "'none.kma': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir.path + "/velmarune.cfg");
        if (c.settings) write_text(dir.path + "/velmarune.cfg", c.settings);
        const ProgramResult r = run_program(headless(c.args), dir.path, {}, 60);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// --- Special files wherever a file is read ----------------------------------------------------

struct Special {
    const char* name;
    const char* device;   // a link to it, or null for a FIFO
};

// A FIFO with no writer would block a plain open; /dev/zero and /dev/urandom never end.
const Special SPECIALS[] = {{"fifo", nullptr}, {"zero", "/dev/zero"}, {"urandom", "/dev/urandom"}};

void make_special(const Special& s, const std::string& path)
{
    fs::remove(path);
    if (s.device) fs::create_symlink(s.device, path);
    else ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

TEST(FilesE2e, SpecialFilesAreRefusedWithAMessageInEveryPlaceAFileIsRead)
{
    struct Place {
        const char* name;
        const char* path;         // where the special file goes
        std::vector<std::string> args;
        const char* settings;     // velmarune.cfg, or null
        int exit_code;            // a patch file or the settings are extras: the run goes on
        const char* message;
    };
    const Place places[] = {
        {"tape", "sp.tap", {"-t", "sp.tap"}, nullptr, 1, "'sp.tap': is not a regular file"},
        {"bare_tape", "sp.tap", {"sp.tap"}, nullptr, 1, "Usage:"},
        {"rom", "roms/sp.rom", {}, "atmosrom = 'roms/sp'\n", 1, "'roms/sp.rom': is not a regular file"},
        {"patch", "roms/basic11b.pch", {}, nullptr, 0, "'roms/basic11b.pch': is not a regular file"},
        {"settings", "velmarune.cfg", {}, nullptr, 0, "'velmarune.cfg': is not a regular file"},
        {"mapping", "sp.kma", {}, "autoload_keyboard_mapping = 'sp.kma'\n", 1, "'sp.kma': is not a regular file"},
    };
    for (const Special& s : SPECIALS) {
        for (const Place& p : places) {
            SCOPED_TRACE(std::string(s.name) + " as " + p.name);
            TempDir dir;
            std::string missing;
            if (!make_atmos_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
            if (p.settings) write_text(dir.path + "/velmarune.cfg", p.settings);
            make_special(s, dir.path + "/" + p.path);
            const ProgramResult r = run_program(headless(p.args), dir.path, {}, 60);
            EXPECT_EQ(r.exit_code, p.exit_code) << r.err;
            const std::string said = r.err + r.out;
            EXPECT_NE(said.find(p.message), std::string::npos) << said;
        }
    }
}

// --- Saves ------------------------------------------------------------------------------------

// 39 KB of memory saved as machine code: long enough to be cut short.
const std::string LONG_SAVE = "CSAVE\"Z\",A#500,E#9FFF\\n";

std::string old_tape()
{
    std::string t = "\x16\x16\x16\x24";
    t.resize(39 * 1024, 'x');
    return t;
}

std::vector<std::string> tape_entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/tapes")) names.push_back(e.path().filename().string());
    return names;
}

TEST(FilesE2e, ASaveTheRunEndsInTheMiddleOfLeavesTheOldFile)
{
    TempDir dir;
    std::string missing;
    if (!make_atmos_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    write_text(dir.path + "/tapes/Z.tap", old_tape());
    // The save's file is opened about frame 150 and committed about frame 245: a run of 200
    // frames ends in the middle of it, one of 600 sees it through.
    const ProgramResult cut = run_program(headless({"--turbotape", "on", "--type", LONG_SAVE}, 200), dir.path);
    EXPECT_EQ(cut.exit_code, 0) << cut.err;
    EXPECT_EQ(read_file(dir.path + "/tapes/Z.tap"), old_tape());
    EXPECT_EQ(tape_entries(dir.path), std::vector<std::string>{"Z.tap"});
    EXPECT_EQ(cut.err.find("saved to"), std::string::npos) << cut.err;

    const ProgramResult done = run_program(headless({"--turbotape", "on", "--type", LONG_SAVE}, 600), dir.path);
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_NE(done.err.find("Tape: saved to " + fs::canonical(dir.path).string() + "/tapes/Z.tap\n"), std::string::npos)
        << done.err;
    EXPECT_NE(read_file(dir.path + "/tapes/Z.tap"), old_tape());
    EXPECT_GT(read_file(dir.path + "/tapes/Z.tap").size(), 0x9B00u);
}

bool has_temporary(const std::string& dir)
{
    for (const std::string& n : tape_entries(dir))
        if (n.rfind("Z.tap.", 0) == 0) return true;
    return false;
}

// Starts the long save in a run far longer than it, and sends `sig` once the save's temporary
// file has appeared beside Z.tap. Returns the wait status; `seen` tells whether the save began.
int signal_during_save(const std::string& dir, int sig, bool* seen)
{
    const std::vector<std::string> a = headless({"--turbotape", "on", "--type", LONG_SAVE}, 2000000);
    std::vector<char*> argv;
    for (const std::string& s : a) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    *seen = false;
    for (int tries = 0; tries < 200000 && !*seen; ++tries) *seen = has_temporary(dir);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// SIGTERM or SIGINT while a save runs ends the run cleanly: the save is given up, its
// temporary file removed, the old file left as it was, and the exit code is 128 + the signal.
TEST(FilesE2e, ASaveUnderWayAtSigtermOrSigintIsGivenUpCleanly)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        std::string missing;
        if (!make_atmos_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
        write_text(dir.path + "/tapes/Z.tap", old_tape());
        bool seen = false;
        const int status = signal_during_save(dir.path, sig, &seen);
        ASSERT_TRUE(seen) << "the save never began";
        ASSERT_TRUE(WIFEXITED(status)) << "the run ended by itself, not killed by the signal";
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_EQ(tape_entries(dir.path), std::vector<std::string>{"Z.tap"}) << "no temporary file is left";
        // Either the save was given up or it had just been committed: never a file in between.
        const std::string now = read_file(dir.path + "/tapes/Z.tap");
        EXPECT_TRUE(now == old_tape() || now.size() > 0x9B00u) << now.size();
    }
}

// The program killed while the save runs: the old file stays as it was. The temporary file
// still there afterwards shows that the kill came before the save's end (when it did not, the
// run is tried again).
TEST(FilesE2e, ASaveKilledInTheMiddleLeavesTheOldFile)
{
    for (const int sig : {SIGKILL}) {
        SCOPED_TRACE(sig);
        bool cut = false;
        for (int attempt = 0; attempt < 5 && !cut; ++attempt) {
            TempDir dir;
            std::string missing;
            if (!make_atmos_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
            write_text(dir.path + "/tapes/Z.tap", old_tape());
            bool seen = false;
            signal_during_save(dir.path, sig, &seen);
            ASSERT_TRUE(seen) << "the save never began";
            cut = has_temporary(dir.path);
            if (cut) {
                EXPECT_EQ(read_file(dir.path + "/tapes/Z.tap"), old_tape());
            }
        }
        EXPECT_TRUE(cut) << "every kill came after the save's end";
    }
}

// A save into a full disk (the file's place held by /dev/full) says it was not saved, and the
// screen dumps say the same for their own files.
TEST(FilesE2e, ASaveThatCannotBeWrittenSaysSo)
{
    TempDir dir;
    std::string missing;
    if (!make_atmos_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
    fs::create_symlink("/dev/full", dir.path + "/tapes/F.tap");
    fs::create_symlink("/dev/full", dir.path + "/full.txt");
    fs::create_symlink("/dev/full", dir.path + "/full.png");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"csave", {"--turbotape", "on", "--type", "10 PRINT 1\\nCSAVE\"F\"\\n"}, HEADLESS_EXIT_SAVE_FAILED,
         "'tapes/F.tap': is not a regular file"},
        {"csave_no_dir", {"--turbotape", "on", "--type", "CSAVE\"G\"\\n"}, HEADLESS_EXIT_SAVE_FAILED,
         "No such file or directory"},
        // An output is written straight to a device: the device's own reason comes back.
        {"screen_text", {"--screen-text", "full.txt"}, HEADLESS_EXIT_SAVE_FAILED,
         "cannot write 'full.txt': No space left on device"},
        {"screen_png", {"--screen-png", "full.png"}, HEADLESS_EXIT_SAVE_FAILED,
         "cannot write 'full.png': No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "csave_no_dir") fs::rename(dir.path + "/tapes", dir.path + "/gone");
        const ProgramResult r = run_program(headless(c.args, 300), dir.path);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("saved to"), std::string::npos) << r.err;
        if (std::string(c.name) == "csave_no_dir") fs::rename(dir.path + "/gone", dir.path + "/tapes");
    }
    EXPECT_EQ(fs::read_symlink(dir.path + "/tapes/F.tap"), "/dev/full");
}

} // namespace
