// What a script learns from a headless run about the files it named: paths used whole however
// long, status lines with the whole path and what they are about, the messages of files that
// cannot be used and the exit codes that go with them, outputs written to devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"
#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

void write_bytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// 16 KB of NOPs ending in a jump to itself at $C000, every vector pointing there.
void write_idle_rom(const std::string& path)
{
    std::string rom(16384, '\xEA');
    rom[0] = '\x4C';
    rom[1] = '\x00';
    rom[2] = '\xC0';
    for (int v = 0x3FFA; v < 0x4000; v += 2) {
        rom[v] = '\x00';
        rom[v + 1] = '\xC0';
    }
    write_bytes(path, rom);
}

// A directory path of at least `length` characters under `base`, made of 60-character names.
std::string deep_dir(const std::string& base, size_t length)
{
    std::string deep = base;
    while (deep.size() < length) {
        deep += "/" + std::string(60, 'd');
        fs::create_directory(deep);
    }
    return deep;
}

// A disk named by a path far longer than 1023 characters is the one loaded and the one its
// changes go back to; the file a path cut at 1023 characters would name is left alone. The
// status line gives the whole path.
TEST(HeadlessFiles, ADiskNamedByALongPathIsThatFile)
{
    TempDir dir;
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b", "microdis"}, &missing)) GTEST_SKIP() << "missing " << missing;
    const std::string sedoric = shared_path("testdata/media/SEDORIC4.DSK");
    if (!file_exists(sedoric)) GTEST_SKIP() << "missing " << sedoric;
    const std::string deep = deep_dir(dir.path, 980);
    const std::string disk = deep + "/" + std::string(150, 'S') + ".DSK";
    ASSERT_GT(disk.size(), 1100u);
    const std::string prefix = disk.substr(0, 1023);
    ASSERT_EQ(prefix.rfind('/'), deep.size()) << "the cut falls inside the file's own name";
    for (const std::string& p : {disk, prefix}) {
        fs::copy_file(sedoric, p);
        fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
    }
    write_bytes(dir.path + "/velmarune.cfg", "diskautosave = yes\n");
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--frames", "900", "--type",
                                         "10 PRINT \"HELLO\";6*7\\nSAVE\"T\"\\n", disk},
                                        dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_file(disk), read_file(sedoric)) << "the save reached the file named";
    EXPECT_EQ(read_file(prefix), read_file(sedoric)) << "the file of the cut name is untouched";
    EXPECT_NE(r.err.find("velmarune: Disk 0: " + disk + "\n"), std::string::npos) << r.err;
}

struct FileCase {
    const char* name;
    std::vector<std::string> args;   // after the ROM; "@" stands for the test's directory
    int exit_code;
    std::vector<std::string> says;   // on standard error, "@" for the directory
};

std::string expand(const std::string& s, const std::string& dir)
{
    std::string out;
    for (char c : s) out += c == '@' ? dir : std::string(1, c);
    return out;
}

// Files named at start that cannot be used are named with the reason, and the run ends with
// the code for a file not used; files that can be are named in full on their status line.
TEST(HeadlessFiles, FilesThatCannotBeUsedAreNamedAndCounted)
{
    TempDir dir;
    write_idle_rom(dir.path + "/idle.rom");
    write_bytes(dir.path + "/empty.tap", "");
    write_bytes(dir.path + "/tiny.tap", std::string("\x16\x16\x16", 3));
    // A header whose end ($1000) lies below its start ($2000), then one whose name never ends.
    write_bytes(dir.path + "/backwards.tap",
                std::string("\x16\x16\x16\x24\x00\x00\x80\x00\x10\x00\x20\x00\x00" "AB\0", 16) + std::string(8, '\x55'));
    write_bytes(dir.path + "/noname.tap", std::string("\x16\x16\x16\x24\x00\x00\x80\x00\x20\x10\x20\x00\x00" "ABCDEF", 19));
    const std::string longname = std::string(70, 'L') + ".tap";
    write_bytes(dir.path + "/" + longname,
                std::string("\x16\x16\x16\x24\x00\x00\x80\x00\x20\x01\x20\x00\x00" "G\0\x11\x22", 17));
    write_bytes(dir.path + "/state.sna", "OSN" + std::string(61, '\0'));
    write_bytes(dir.path + "/big.sym", "");
    fs::resize_file(dir.path + "/big.sym", (size_t(16) << 20) + 1);
    const FileCase cases[] = {
        {"empty_tape", {"-t", "empty.tap"}, HEADLESS_EXIT_FILE_UNUSED, {"'empty.tap': the file is empty"}},
        {"tiny_tape", {"--tape", "tiny.tap"}, HEADLESS_EXIT_FILE_UNUSED, {"'tiny.tap': too short for a tape (3 bytes)"}},
        {"end_below_start", {"-t", "backwards.tap"}, 0,
         {"'backwards.tap': the program at byte 0 ends at $1000, below its start $2000", "velmarune: Tape: backwards.tap\n"}},
        {"unterminated_name", {"-t", "noname.tap"}, 0,
         {"'noname.tap': the program at byte 0 has a name with no end (no 0 byte after it)"}},
        {"whole_tape_path", {"-t", "@/" + longname}, 0, {"velmarune: Tape: @/" + longname + "\n"}},
        // A refused snapshot ends a script's run at start-up: what it would run on is not there.
        {"snapshot", {"state.sna"}, 1, {"Snapshot load failed"}},
        {"symbols_over_the_limit", {"-s", "big.sym"}, HEADLESS_EXIT_FILE_UNUSED,
         {"Symbols: 'big.sym' is over the limit of 16 MB for a symbols file"}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--atmosrom", "idle", "--frames", "5"};
        for (const std::string& a : c.args) argv.push_back(expand(a, dir.path));
        const ProgramResult r = run_program(argv, dir.path);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        for (const std::string& s : c.says) EXPECT_NE(r.err.find(expand(s, dir.path)), std::string::npos) << r.err;
    }
}

// The screen's outputs go straight to a device: a terminal, /dev/stdout, /dev/null.
TEST(HeadlessFiles, OutputsToDevicesAreWrittenStraight)
{
    TempDir dir;
    write_idle_rom(dir.path + "/idle.rom");
    const ProgramResult r = run_program({VM_PROGRAM, "--headless", "--atmosrom", "idle", "--frames", "3",
                                         "--screen-text", "/dev/stdout", "--screen-png", "/dev/null"},
                                        dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.size(), 28u * 41u) << r.out;
    EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
}

} // namespace
