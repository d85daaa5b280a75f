// Boots the real disk systems headless from the real images, and round-trips a BASIC program
// through each DOS's own SAVE and LOAD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/headless.h"
#include "support/disk_writers.h"
#include "support/run_program.h"

namespace {

// Paths inside the shared media folder; shared_path() resolves them both for the copy into a run
// directory and for the later comparison with the untouched original.
const char* const SEDORIC = "testdata/media/SEDORIC4.DSK";
const char* const FTDOS = "testdata/media/FTDOS.DSK";
const char* const PRAVETZ_DOS = "testdata/media/PRAVETZ-DOS-100.dsk";

// Returns void because gtest's ASSERT macros leave the function with a bare return. A failed
// ASSERT ends just this helper, not the test that called it.
void write_bytes(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty()) {   // an empty vector has no buffer to hand over
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
}

// Gives the file as bytes instead of text, so header fields can be read as numbers (mfm[8] is the
// side count) and images compare by content.
Bytes read_bytes(const std::string& path)
{
    const std::string s = read_file(path);
    return Bytes(s.begin(), s.end());
}

// A run directory with the ROMs linked and the image copied in (never written in place).
struct DiskRun {
    TempDir dir;
    // Names the ROM or image that could not be found, for the skip message of the test.
    std::string missing;
    // Set as the constructor's last step, so it stays false when a ROM or the image is missing.
    // Check it before calling run().
    bool ready = false;

    DiskRun(const std::vector<std::string>& roms, const char* image, const char* as)
    {
        if (!link_shared_roms(dir.path, roms, &missing)) return;
        const std::string src = shared_path(image);
        if (!file_exists(src)) {
            missing = src;
            return;
        }
        // The shared image is read-only, and so is a plain copy of it: the copy is the user's
        // disk, to be written.
        std::filesystem::copy_file(src, dir.path + "/" + as);
        std::filesystem::permissions(dir.path + "/" + as, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        ready = true;
    }

    // Puts the fixed options first, then the typed keys, then args, so the image name ends the
    // command line. The program runs inside dir, which lets args use bare file names, and a second
    // run() finds what the first one left there: the round trip depends on that.
    ProgramResult run(std::vector<std::string> args, int frames, const char* type = nullptr)
    {
        std::vector<std::string> argv = {VM_PROGRAM, "--headless", "--frames", std::to_string(frames),
                                         "--screen-text", "-"};
        // A null type leaves the option out altogether, for systems that are just watched while
        // they boot.
        if (type) {
            argv.push_back("--type");
            argv.push_back(type);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, dir.path);
    }
};

// One system to boot, with the text its screen must show at the end of the run.
struct BootCase {
    const char* name;
    std::vector<std::string> roms;
    const char* image;
    std::vector<std::string> args;   // before the image
    // Length of the run; it has to cover the boot, the typed command and the command's output, as
    // the screen text is looked at after the run.
    int frames;
    // In the table "\\n" is a backslash and an n, two characters that reach the program as they
    // are; it is the --type option that turns them into the Return key.
    const char* type;
    // Each string must occur somewhere in the output; their order is not checked.
    std::vector<std::string> expect;
};

const BootCase BOOTS[] = {
    {"sedoric_atmos", {"basic11b", "microdis"}, SEDORIC, {}, 500, "DIR\\n",
     {"SEDORIC V4.0", "Ready", "Drive A V4", "free sectors"}},
    {"sedoric_oric1", {"basic10", "microdis"}, SEDORIC, {"-m", "oric1"}, 500, "DIR\\n",
     {"SEDORIC V4.0", "Drive A V4", "free sectors"}},
    {"ftdos_jasmin_boot_key", {"basic11b", "jasmin"}, FTDOS, {}, 450, nullptr,
     {"T.R.A.N. DISK OPERATING SYSTEM V 3-2"}},
    // FT-DOS's commands follow BASIC's "!" (its vector at $02F5 leads into the DOS), and CAT
    // names the drive: the listing ends with the free space.
    {"ftdos_jasmin_catalogue", {"basic11b", "jasmin"}, FTDOS, {}, 1500, "!CAT A\\n",
     {"U  INIT    .BAS  S       2 SECTORS", "1063  SECTORS FREE", "Ready"}},
    {"pravetz_dos", {"pravetzt", "8dos2"}, PRAVETZ_DOS, {}, 2000, "DIR\\n",
     {"BOOTING...", "8D DOS 1.0", "FREE SECTORS"}},
    {"telestrat_sedoric", {"telmon24", "hyperbas", "teleass", "microdis"}, SEDORIC, {"-m", "telestrat"}, 300,
     nullptr, {"TELEMON V2.4"}},
};

// gtest finds this by argument lookup and prints the case name in failures; without it a parameter
// is shown as a dump of its raw bytes.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class DiskBoot : public testing::TestWithParam<BootCase> {};

TEST_P(DiskBoot, BootsToTheDosAndListsTheDisk)
{
    const BootCase& c = GetParam();
    DiskRun r(c.roms, c.image, "DISK.DSK");
    // A checkout without the ROMs or the disk image skips the case instead of failing it.
    if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
    std::vector<std::string> args = c.args;
    args.push_back("DISK.DSK");
    const ProgramResult p = r.run(args, c.frames, c.type);
    // Stops here on a failed run, so that its cause is reported and not a list of texts missing
    // from the screen.
    ASSERT_EQ(p.exit_code, 0) << p.err << p.out;
    for (const std::string& e : c.expect) EXPECT_NE(p.out.find(e), std::string::npos) << "no '" << e << "' on\n" << p.out;
    // An untouched disk is left as it was.
    EXPECT_EQ(read_file(r.dir.path + "/DISK.DSK"), read_file(shared_path(c.image)));
}

// gtest accepts just letters, digits and underscores in a parameter name and wants each one unique
// within the suite, so keep the table's names to that.
INSTANTIATE_TEST_SUITE_P(Disks, DiskBoot, testing::ValuesIn(BOOTS),
                         [](const testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

struct RoundTrip {
    const char* name;
    std::vector<std::string> roms;
    const char* image;
    // Used for both runs, so it must be long enough for the slower of saving and loading.
    int frames;
    const char* save_keys;
    const char* load_keys;
};

// The program prints 6*7 so that the result, "HELLO 42", appears nowhere in the typed text:
// finding it shows that the loaded program really ran. BASIC puts a blank before a positive
// number. The SAVE and LOAD spellings differ because each DOS has its own syntax.
const RoundTrip TRIPS[] = {
    {"sedoric", {"basic11b", "microdis"}, SEDORIC, 900, "10 PRINT \"HELLO\";6*7\\nSAVE\"T\"\\n",
     "LOAD\"T\"\\nRUN\\n"},
    {"pravetz", {"pravetzt", "8dos2"}, PRAVETZ_DOS, 2600, "10 PRINT \"HELLO\";6*7\\nSAVE T\\n",
     "LOAD T\\nRUN\\n"},
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class DiskRoundTrip : public testing::TestWithParam<RoundTrip> {};

// With "diskautosave" the saved program reaches the file, a new run loads it back, and only
// the tracks the DOS wrote have changed.
TEST_P(DiskRoundTrip, SavedProgramLoadsInANewRun)
{
    const RoundTrip& c = GetParam();
    DiskRun r(c.roms, c.image, "T.DSK");
    if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
    // The setting has to be in the run directory before the program starts.
    write_bytes(r.dir.path + "/velmarune.cfg", Bytes{'d', 'i', 's', 'k', 'a', 'u', 't', 'o', 's', 'a', 'v', 'e', ' ',
                                                     '=', ' ', 'y', 'e', 's', '\n'});
    ProgramResult p = r.run({"T.DSK"}, c.frames, c.save_keys);
    ASSERT_EQ(p.exit_code, 0) << p.err << p.out;
    const Bytes before = read_bytes(shared_path(c.image)), after = read_bytes(r.dir.path + "/T.DSK");
    // The saved file may be longer than the original but not shorter: the loop below reads
    // after[i] for each index of before.
    ASSERT_GE(after.size(), before.size());
    EXPECT_NE(after, before) << "the save reached the file";
    // With the setting gone, the second run does not autosave, and it can find the program nowhere
    // but in the file the first run left.
    std::filesystem::remove(r.dir.path + "/velmarune.cfg");
    p = r.run({"T.DSK"}, c.frames, c.load_keys);
    ASSERT_EQ(p.exit_code, 0) << p.err << p.out;
    EXPECT_NE(p.out.find("HELLO 42"), std::string::npos) << p.out;
    EXPECT_EQ(read_bytes(r.dir.path + "/T.DSK"), after) << "loading changes nothing";
    // The track arithmetic holds for MFM_DISK images alone; an image without that signature ends
    // its checks here.
    if (before.size() > 256 && std::string(before.begin(), before.begin() + 8) == "MFM_DISK") {
        // Tracks are 6400 bytes after a 256-byte header: the changed bytes lie in few tracks.
        std::vector<size_t> changed;
        // Number 0 stands for the header and tracks count from 1: byte 300 gives 1 + 44 / 6400 =
        // 1, and byte 6656 gives 1 + 6400 / 6400 = 2.
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) changed.push_back(i < 256 ? 0 : 1 + (i - 256) / 6400);
        // unique() merges just neighbouring equal values, which is enough because i rises and the
        // numbers come out in ascending order.
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        EXPECT_LE(changed.size(), 4u) << "only the directory, bitmap and file tracks change";
        EXPECT_EQ(std::count(changed.begin(), changed.end(), size_t(0)), 0) << "the header is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, DiskRoundTrip, testing::ValuesIn(TRIPS),
                         [](const testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

// Without "diskautosave" a headless run asks nothing, leaves the file as it was and says so,
// in its exit code too.
TEST(DiskHeadless, ModifiedDiskWithoutAutosaveIsNamedAndLeftAlone)
{
    DiskRun r({"basic11b", "microdis"}, SEDORIC, "U.DSK");
    if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
    const ProgramResult p = r.run({"U.DSK"}, 900, "10 REM\\nSAVE\"T\"\\n");
    ASSERT_EQ(p.exit_code, HEADLESS_EXIT_CHANGES_LOST) << p.err;
    EXPECT_NE(p.err.find("The disk in drive 0 (U.DSK) is modified"), std::string::npos) << p.err;
    EXPECT_EQ(read_file(r.dir.path + "/U.DSK"), read_file(shared_path(SEDORIC)));
}

// The sectors of SEDORIC4 written as an extended DSK and as an ORICDISK boot and list the same
// disk; saving such a disk writes NAME.mfm.dsk beside it and leaves the original alone.
TEST(DiskConverted, EdskAndOricdiskCopiesBootAndSaveBesideTheOriginal)
{
    const std::string src = shared_path(SEDORIC);
    if (!file_exists(src)) GTEST_SKIP() << "missing " << src;
    const Bytes mfm = read_bytes(src);
    // Sides and tracks are little-endian fields at offsets 8 and 12; the low byte is enough for
    // counts below 256.
    const int sides = mfm[8], tracks = mfm[12];
    // Filled track by track with the sides alternating, so track t, side s is at t * sides + s:
    // with two sides, track 3 side 1 is entry 7.
    std::vector<std::vector<RawSector>> per_track;
    std::vector<Bytes> oric;
    int count = 0;
    for (int t = 0; t < tracks; ++t)
        for (int s = 0; s < sides; ++s) per_track.push_back(test_mfm_sectors(mfm, t, s));
    // Track 0, side 0 sets the sector count for the whole ORICDISK copy.
    count = static_cast<int>(per_track[0].size());
    // This layout runs through one whole side before the next, unlike per_track. With 80 tracks of
    // 17 sectors, side 1, track 0, sector 1 lands at (1 * 80 + 0) * 17 + 0 = 1360. Placing by
    // sector number also undoes the order in which the sectors lie on the track.
    oric.resize(size_t(sides) * tracks * count);
    for (int t = 0; t < tracks; ++t)
        for (int s = 0; s < sides; ++s)
            for (const RawSector& sec : per_track[size_t(t * sides + s)])
                if (sec.r >= 1 && sec.r <= count) oric[size_t((s * tracks + t) * count + sec.r - 1)] = sec.data;
    const struct {
        const char* file;
        Bytes bytes;
    } copies[] = {{"EDSK.DSK", test_edsk(sides, tracks, per_track)}, {"ORIC.DSK", test_oricdisk(sides, tracks, count, oric)}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.file);
        // A fresh directory for each format, with the MFM original beside the copy for the
        // reference run.
        DiskRun r({"basic11b", "microdis"}, SEDORIC, "ORIGINAL.DSK");
        if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
        write_bytes(r.dir.path + "/" + c.file, c.bytes);
        const ProgramResult ref = r.run({"ORIGINAL.DSK"}, 500, "DIR\\n");
        ProgramResult p = r.run({c.file}, 500, "DIR\\n");
        ASSERT_EQ(p.exit_code, 0) << p.err;
        EXPECT_NE(p.out.find("Drive A V4"), std::string::npos) << p.out;
        // The whole screen text must match, not just the drive line, so a wrong file name or free
        // count in the listing fails too.
        EXPECT_EQ(p.out, ref.out);
        // Written after the two listing runs, which therefore go without autosave. There are no
        // blanks round the "=" here, unlike in the round trip, so both spellings are exercised.
        write_bytes(r.dir.path + "/velmarune.cfg", Bytes{'d', 'i', 's', 'k', 'a', 'u', 't', 'o', 's', 'a', 'v', 'e',
                                                         '=', 'y', 'e', 's', '\n'});
        p = r.run({c.file}, 900, "10 PRINT \"HELLO\";6*7\\nSAVE\"T\"\\n");
        ASSERT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(read_bytes(r.dir.path + "/" + c.file), c.bytes) << "the original is never written";
        // Both names have four letters before the dot, so EDSK.DSK gives EDSK.mfm.dsk.
        const std::string saved = r.dir.path + "/" + std::string(c.file).substr(0, 4) + ".mfm.dsk";
        ASSERT_TRUE(file_exists(saved));
        EXPECT_EQ(read_file(saved).substr(0, 8), "MFM_DISK");
        std::filesystem::remove(r.dir.path + "/velmarune.cfg");
        // Loads from the new file, which shows that the converted disk holds the program and can
        // itself be inserted.
        p = r.run({saved}, 900, "LOAD\"T\"\\nRUN\\n");
        EXPECT_NE(p.out.find("HELLO 42"), std::string::npos) << p.out;
    }
}

// Images made by old tools carry wrong CRC bytes, in the ID fields and the data fields alike:
// the controller does not look at them. SEDORIC with every stored CRC broken boots, saves a
// program (the sectors it writes get right CRCs) and loads it in a new run.
TEST(DiskCrc, SedoricWithEveryStoredCrcWrongBootsAndLoadsAFile)
{
    DiskRun r({"basic11b", "microdis"}, SEDORIC, "ORIGINAL.DSK");
    if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
    Bytes b = read_bytes(shared_path(SEDORIC));
    ASSERT_GT(test_break_crcs(&b), 2 * 80 * 17 * 2 - 1) << "every ID and data field";
    write_bytes(r.dir.path + "/BROKEN.DSK", b);
    write_bytes(r.dir.path + "/velmarune.cfg", Bytes{'d', 'i', 's', 'k', 'a', 'u', 't', 'o', 's', 'a', 'v', 'e',
                                                     '=', 'y', 'e', 's', '\n'});
    ProgramResult p = r.run({"BROKEN.DSK"}, 900, "10 PRINT \"HELLO\";6*7\\nSAVE\"T\"\\n");
    ASSERT_EQ(p.exit_code, 0) << p.err;
    EXPECT_NE(p.out.find("SEDORIC V4.0"), std::string::npos) << p.out;
    EXPECT_EQ(p.out.find("No operating system"), std::string::npos) << p.out;
    std::filesystem::remove(r.dir.path + "/velmarune.cfg");
    p = r.run({"BROKEN.DSK"}, 900, "LOAD\"T\"\\nRUN\\n");
    EXPECT_NE(p.out.find("HELLO 42"), std::string::npos) << p.out;
}

// An HFE written by hand from the SEDORIC master boots, saves a program back into the HFE
// file (with "diskautosave"), and a fresh process loads it from there.
TEST(DiskHfe, SedoricHfeBootsSavesAndReadsBackInAFreshRun)
{
    DiskRun r({"basic11b", "microdis"}, SEDORIC, "ORIGINAL.DSK");
    if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
    const Bytes hfe = test_hfe(read_bytes(shared_path(SEDORIC)));
    write_bytes(r.dir.path + "/SEDORIC.HFE", hfe);
    write_bytes(r.dir.path + "/velmarune.cfg", Bytes{'d', 'i', 's', 'k', 'a', 'u', 't', 'o', 's', 'a', 'v', 'e',
                                                     '=', 'y', 'e', 's', '\n'});
    ProgramResult p = r.run({"SEDORIC.HFE"}, 900, "10 PRINT \"HELLO\";6*7\\nSAVE\"T\"\\n");
    ASSERT_EQ(p.exit_code, 0) << p.err;
    EXPECT_NE(p.out.find("SEDORIC V4.0"), std::string::npos) << p.out;
    const Bytes after = read_bytes(r.dir.path + "/SEDORIC.HFE");
    ASSERT_GE(after.size(), 512u);
    EXPECT_EQ(std::string(after.begin(), after.begin() + 8), "HXCPICFE") << "written back as HFE";
    EXPECT_NE(after, hfe) << "the save reached the file";
    EXPECT_FALSE(file_exists(r.dir.path + "/SEDORIC.mfm.dsk"));
    std::filesystem::remove(r.dir.path + "/velmarune.cfg");
    p = r.run({"SEDORIC.HFE"}, 900, "LOAD\"T\"\\nRUN\\n");
    EXPECT_NE(p.out.find("HELLO 42"), std::string::npos) << p.out;
}

// The sectors of FTDOS.DSK as a raw dump (2 x 41 x 17 sectors, no header): the command line
// knows it for a Jasmin disk by its first sector, and FT-DOS boots from it.
TEST(DiskDump, FtdosSectorDumpBootsOnTheJasmin)
{
    DiskRun r({"basic11b", "jasmin"}, FTDOS, "ORIGINAL.DSK");
    if (!r.ready) GTEST_SKIP() << "missing " << r.missing;
    const Bytes mfm = read_bytes(shared_path(FTDOS));
    ASSERT_EQ(mfm[8], 2);
    ASSERT_EQ(mfm[12], 41);
    const Bytes dump = test_sector_dump(2, 41, 17, mfm);
    ASSERT_EQ(dump.size(), 1394u * 256);
    write_bytes(r.dir.path + "/FTDOS.IMG", dump);
    const ProgramResult p = r.run({"FTDOS.IMG"}, 450);
    ASSERT_EQ(p.exit_code, 0) << p.err;
    EXPECT_NE(p.out.find("T.R.A.N. DISK OPERATING SYSTEM V 3-2"), std::string::npos) << p.out;
}

// Bad input at insertion: a message naming the file, and the run goes on with the drive empty.
TEST(DiskInsert, BadFilesAreNamedAndLeaveTheDriveEmpty)
{
    const struct {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"EMPTY.DSK", Bytes{}, "'EMPTY.DSK'"},
        {"SIDES.DSK", [] {
             Bytes b(256 + 6400, 0);
             std::copy_n("MFM_DISK", 8, b.begin());
             b[8] = 3;
             b[12] = 1;
             return b;
         }(), "3 sides"},
        {"SHORT.DSK", [] {
             Bytes b(300, 0);
             std::copy_n("MFM_DISK", 8, b.begin());
             b[8] = 2;
             b[12] = 80;
             return b;
         }(), "the file has 300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string missing;
        if (!link_shared_roms(dir.path, {"basic11b", "microdis"}, &missing)) GTEST_SKIP() << "missing " << missing;
        write_bytes(dir.path + "/" + c.name, c.bytes);
        const ProgramResult p =
            run_program({VM_PROGRAM, "--headless", "--frames", "50", "-k", "microdisc", "-d", c.name}, dir.path);
        EXPECT_EQ(p.exit_code, HEADLESS_EXIT_FILE_UNUSED) << p.err;
        EXPECT_NE(p.err.find(c.name), std::string::npos) << p.err;
        EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
    }
}

} // namespace
