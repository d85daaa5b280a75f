// The command line, parsed in-process: every option form, the errors with their exit codes,
// the files recognised by content, the serial settings and the usage text.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "support/media_files.h"
#include "core/machine.h"
#include "disk/media_detect.h"
#include "support/run_program.h"
#include "support/test_host.h"

namespace {

// The result of one parser run. rc is -1 when the arguments were accepted and start-up may go on,
// 0 after the help text and 1 after a refused argument. out is the text printed during that run;
// message boxes are not part of it and are read from the host.
struct Parsed {
    int rc;
    std::string out;
};

// Runs the parser inside the test process. Its results land in two places, start-up choices in o
// and machine options in m->opt, so a check has to read the right one. TestHost records the boxes
// and printed text that the tests compare.
class CmdlineTest : public testing::Test {
protected:
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    StartupOptions o;
    TestHost host;
    // A reference, not a copy: SetUp assigns a fresh TestHost into the same object, so this name
    // goes on showing the current list. It has to stay declared after host, because members are
    // initialised in the order of their declaration.
    std::vector<std::string>& g_boxes = host.messages;

    // gtest calls this once before a test, and the tests that parse row by row call it again by
    // hand. Without that second call a row would start with the options, disks and boxes left by
    // the row before it.
    void SetUp() override
    {
        host = TestHost();
        options_defaults(&m->opt);
        kbd_init(m.get());
        host.install(m.get());
        startup_options_defaults(&o);
    }
    // Builds an argument vector as main would receive it, runs the parser on it and returns the
    // exit code with the printed text. Boxes are not cleared here, so a test that parses twice and
    // counts boxes must call SetUp in between.
    Parsed parse(const std::vector<std::string>& args)
    {
        // Index 0 is the program name, as in a real argv, so the arguments under test start at
        // index 1.
        std::vector<std::string> all = {"velmarune"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers are taken only once the list is complete, since adding strings later could
        // move them. No null pointer is appended, so the parser has to stop by argc. The strings
        // end with this call, so no result read afterwards may point into them.
        for (std::string& a : all) argv.push_back(a.data());
        // Clears only the prints, so that the returned text belongs to this run alone.
        host.prints.clear();
        const int rc = parse_command_line(&o, m.get(), static_cast<int>(argv.size()), argv.data());
        return {rc, host.printed()};
    }
};

// Puts a blank between the items: {"a.sym", "b.sym"} becomes "a.sym b.sym". It serves both for
// comparing symbol file lists and for naming the failing row in a message.
std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& a : v) s += (s.empty() ? "" : " ") + a;
    return s;
}

// --- Option forms ---------------------------------------------------------------------------

// The named fields of the results, joined by "|".
std::string fields(const char* names, const StartupOptions& o, const Machine& m)
{
    // Flags, enumeration values and counts are all turned into decimal text, which is why the
    // tables expect "1" rather than true.
    auto n = [](long v) { return std::to_string(v); };
    std::string out;
    std::istringstream in(names);
    for (std::string f; in >> f;) {
        std::string v;
        if (f == "machine") v = n(o.machine);
        else if (f == "machine_given") v = n(o.machine_given);
        else if (f == "drive") v = n(o.drive);
        else if (f == "drive_given") v = n(o.drive_given);
        else if (f == "render_mode") v = n(o.render_mode);
        else if (f == "debug_start") v = n(o.debug_start);
        else if (f == "fullscreen") v = n(o.host.fullscreen);
        else if (f == "hwsurface") v = n(o.host.hwsurface);
        else if (f == "turbotape") v = n(m.opt.turbotape);
        else if (f == "lightpen") v = n(m.opt.lightpen);
        else if (f == "vsynchack") v = n(m.opt.vsynchack);
        else if (f == "scanlines") v = n(o.host.scanlines);
        else if (f == "symbol_files") v = join(o.symbol_files);
        else if (f == "breakpoint_given") v = n(o.breakpoint_given);
        else if (f == "breakpoint_text") v = o.breakpoint_text;
        else if (f == "headless") v = n(o.headless);
        else if (f == "frames") v = n(o.frames);
        else if (f == "type_text") v = o.type_text;
        else if (f == "screen_text_path") v = o.screen_text_path;
        else if (f == "screen_png_path") v = o.screen_png_path;
        else if (f == "atmosrom") v = m.opt.atmosrom;
        else v = "?" + f;
        // A name without a branch has become "?" and the name itself by now, so a misspelt field
        // makes its row fail instead of being skipped.
        out += (out.empty() ? "" : "|") + v;
    }
    return out;
}

// One accepted command line: the arguments without the program name, the fields to read
// afterwards, and their values in the same order, joined as fields() joins them.
struct OptionCase {
    std::vector<std::string> args;
    const char* fields;
    const char* expect;
};

// The expected values are plain numbers, so these rows also pin the numbering of machines, drives
// and render modes. Long names and values match in any letter case, and a short option takes its
// value attached or as the next argument. "none" after -kj sets both the drive and its given mark
// back to 0. In the --type row the backslash and n are two characters that become one carriage
// return, and the second text is added to the first.
const OptionCase OPTION_CASES[] = {
    {{"-matmos"}, "machine machine_given", "2|1"},
    {{"-m", "oric1"}, "machine machine_given", "0|1"},
    {{"-m1"}, "machine", "0"},
    {{"--machine", "o16k"}, "machine", "1"},
    {{"--MACHINE", "TELESTRAT"}, "machine", "3"},
    {{"-mT"}, "machine", "3"},
    {{"-m", "a"}, "machine", "2"},
    {{"-mP"}, "machine", "4"},
    {{"--Machine", "Pravetz8D"}, "machine", "4"},
    {{"-m", "pravetz"}, "machine", "4"},
    {{"-k", "jasmin"}, "drive drive_given", "1|1"},
    {{"-kM"}, "drive", "2"},
    {{"--drive", "MicroDisc"}, "drive", "2"},
    {{"--drive", "b"}, "drive", "3"},
    {{"-kbd500"}, "drive", "3"},
    {{"-k", "p"}, "drive", "4"},
    {{"-kj", "--drive", "NONE"}, "drive drive_given", "0|0"},
    {{"-kj", "-kn"}, "drive drive_given", "0|0"},
    {{"-R", "opengl"}, "render_mode", "2"},
    {{"-RopenGL", "--rendermode", "Soft"}, "render_mode", "1"},
    {{"-f"}, "fullscreen", "1"},
    {{"--FULLSCREEN", "-w"}, "fullscreen", "0"},
    {{"-f", "--window", "--fullscreen"}, "fullscreen", "1"},
    {{"-b"}, "debug_start", "1"},
    {{"--Debug"}, "debug_start", "1"},
    {{"--swsurface"}, "hwsurface", "0"},
    {{"--swsurface", "--HWsurface"}, "hwsurface", "1"},
    {{"--turbotape", "ON"}, "turbotape", "1"},
    {{"--LIGHTPEN", "on"}, "lightpen", "1"},
    {{"--vsynchack", "On"}, "vsynchack", "1"},
    {{"--scanlines", "on", "--scanlines", "OFF"}, "scanlines", "0"},
    {{"-s", "a.sym", "-sb.sym", "--symbols", "c.sym"}, "symbol_files", "a.sym b.sym c.sym"},
    {{"-r", "$C000"}, "breakpoint_given breakpoint_text", "1|$C000"},
    {{"--breakpoint", ":cmds.txt"}, "breakpoint_text", ":cmds.txt"},
    {{"-r:go"}, "breakpoint_text", ":go"},
    // A short option takes the next argument even when it looks like an option.
    {{"-s", "-b"}, "symbol_files debug_start", "-b|0"},
    // The headless run.
    {{"--headless", "--frames", "12"}, "headless frames", "1|12"},
    {{"--type", "PRINT 1\\n", "--TYPE", "X"}, "type_text", "PRINT 1\rX"},
    {{"--screen-text", "-", "--screen-png", "f.png"}, "screen_text_path screen_png_path", "-|f.png"},
    {{"--atmosrom", "roms/other"}, "atmosrom", "roms/other"},
};

TEST_F(CmdlineTest, AcceptsEveryOptionForm)
{
    for (const OptionCase& c : OPTION_CASES) {
        // The rows share one fixture, so the defaults have to be restored here; otherwise the
        // drive set by one row could satisfy the next.
        SetUp();
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, -1) << join(c.args);
        EXPECT_EQ(fields(c.fields, o, *m), c.expect) << join(c.args);
        // Reading g_boxes[0] on an empty list would be out of range, but gtest evaluates the
        // streamed text only when the check fails, and then there is at least one box.
        EXPECT_TRUE(g_boxes.empty()) << join(c.args) << ": " << g_boxes[0];
    }
}

// Gives 34 names, f0 to f33, each attached to its -s. The two beyond the limit are dropped without
// an error, so rc is still -1, and the list keeps the earliest names: index 31 holds f31.
TEST_F(CmdlineTest, KeepsAtMost32SymbolFiles)
{
    std::vector<std::string> args;
    for (int i = 0; i < 34; ++i) args.push_back("-sf" + std::to_string(i));
    ASSERT_EQ(parse(args).rc, -1);
    ASSERT_EQ(o.symbol_files.size(), 32u);
    EXPECT_EQ(o.symbol_files[31], "f31");
}

// --- Serial settings ------------------------------------------------------------------------

struct SerialCase {
    const char* value;
    int type, port, family;
    const char* device;
};

// Checks that the parts of a modem value are optional and that an unusable port falls back to the
// default: "modem:2323:ipv6" gives port 2323 and family 6, while "modem:0", "modem:-5:ipv4" and
// "modem:x" give port 23. A com value is stored whole, prefix included.
TEST_F(CmdlineTest, ReadsTheSerialBackEnd)
{
    const SerialCase cases[] = {
        {"none", 0, 23, 4, ""},
        {"LoopBack", 1, 23, 4, ""},
        {"modem", 2, 23, 4, ""},
        {"modem:2323", 2, 2323, 4, ""},
        {"modem:2323:ipv6", 2, 2323, 6, ""},
        {"MODEM:2323:IPv6", 2, 2323, 6, ""},
        {"modem:0", 2, 23, 4, ""},
        {"modem:-5:ipv4", 2, 23, 4, ""},
        {"modem:x", 2, 23, 4, ""},
        {"com:115200,8,N,1,/dev/ttyS0", 3, 23, 4, "com:115200,8,N,1,/dev/ttyS0"},
    };
    for (const SerialCase& c : cases) {
        SetUp();
        // The loopback setting comes first so that the type is already 1 when the value under test
        // is read. The "none" row then proves that the type is really set back to 0, and the other
        // rows that the last --serial wins.
        ASSERT_EQ(parse({"--serial", "loopback", "--serial", c.value}).rc, -1);
        EXPECT_EQ(m->opt.serial_type, c.type) << c.value;
        EXPECT_EQ(m->opt.serial_last_type, c.type) << c.value;
        EXPECT_EQ(m->opt.modem_port, c.port) << c.value;
        EXPECT_EQ(m->opt.modem_family, c.family) << c.value;
        EXPECT_STREQ(m->opt.serial_device, c.device) << c.value;
    }
    // The device text is cut at 127 characters.
    const std::string longdev = "com:9600,8,N,1," + std::string(200, 'd');
    parse_serial_setting(&m->opt, longdev.c_str());
    EXPECT_EQ(std::string(m->opt.serial_device), longdev.substr(0, 127));
}

// The parser reads decimal, $ and 0x forms, stops at the first character that is no digit, and
// then limits the value to 784..1020, which is $310..$3FC. So "$31C" is 3*256 + 28 = 796,
// "800junk" is 800, and "$300", which is 768, is raised to 784. Zero and texts without digits are
// refused, but "-1" is accepted and raised.
TEST_F(CmdlineTest, ReadsTheSerialAddress)
{
    struct AddressCase { const char* text; int ok; int value; };
    const AddressCase cases[] = {
        {"796", 1, 796}, {"$31C", 1, 796}, {"$31c", 1, 796}, {"0x31c", 1, 796}, {"0X3F0", 1, 1008},
        {"800junk", 1, 800}, {"$", 0, 0}, {"zz", 0, 0}, {"0", 0, 0}, {"0x", 0, 0}, {"", 0, 0},
        // The card stays inside the I/O page.
        {"5000", 1, 1020}, {"$300", 1, 784}, {"-1", 1, 784}, {"99999999999999", 1, 1020},
    };
    for (const AddressCase& c : cases) {
        // A value outside the limited range, so it cannot be a parsed result. If it is still there
        // after a refusal, the function has left its output alone.
        int a = -7;
        EXPECT_EQ(parse_serial_address(c.text, &a), c.ok) << c.text;
        // An unbraced if with an else works here because the gtest macros are built to keep a
        // following else from binding to their own inner if.
        if (c.ok) EXPECT_EQ(a, c.value) << c.text;
        else EXPECT_EQ(a, -7) << c.text;
    }
    // Takes the same path through the option itself: 0x320 is 800.
    ASSERT_EQ(parse({"--serial_address", "0x320"}).rc, -1);
    EXPECT_EQ(m->opt.serial_address, 800);
}

// The function returns 1 and stores 0 or 1 when the word is "on" or "off" in any letter case. For
// other words it returns 0, shows a box naming the option as it was passed, and leaves the
// variable as it was.
TEST_F(CmdlineTest, ParsesOnOff)
{
    // Starts at 5 so that both the 0 and the 1 stored below are visible changes.
    int v = 5;
    EXPECT_EQ(parse_on_off(m.get(), "--x", "OFF", &v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(parse_on_off(m.get(), "--x", "oN", &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(parse_on_off(m.get(), "--x", "1", &v), 0);
    // A null word stands for an option that is the last argument and has nothing after it. The
    // check of v below covers this call and the one before it: both must leave the 1 stored by
    // "oN".
    EXPECT_EQ(parse_on_off(m.get(), "--x", nullptr, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[0], "Velmarune: Parameter '--x' should be followed by 'on' or 'off'");
}

// --- Errors ---------------------------------------------------------------------------------

struct ErrorCase {
    std::vector<std::string> args;
    int rc;
    const char* box;   // "" for none
};

// A missing value gives the same message as a wrong one. The on/off messages repeat the option as
// typed, so "--LightPen" keeps its capitals. Arguments are handled from left to right: help before
// "-m zx81" ends with 0 and no box, while help after it is not reached and the code is 1. The two
// --serial_address rows end with 1 but show no box.
const ErrorCase ERROR_CASES[] = {
    {{"-m", "zx81"}, 1, "Invalid machine type"},
    {{"-m"}, 1, "Invalid machine type"},
    {{"--machine"}, 1, "Invalid machine type"},
    {{"--drive", "floppy"}, 1, "Invalid drive type"},
    {{"-k"}, 1, "Invalid drive type"},
    {{"-R", "vulkan"}, 1, "Invalid render mode"},
    {{"--rendermode"}, 1, "Invalid render mode"},
    {{"-d"}, 1, "No disk image specified"},
    {{"--disk"}, 1, "No disk image specified"},
    {{"-t"}, 1, "No tape image specified"},
    {{"--tape"}, 1, "No tape image specified"},
    {{"-s"}, 1, "No symbols file specified"},
    {{"--symbols"}, 1, "No symbols file specified"},
    {{"-r"}, 1, "Breakpoint address or symbol expected"},
    {{"--breakpoint"}, 1, "Breakpoint address or symbol expected"},
    {{"--turbotape"}, 1, "Parameter '--turbotape' should be followed by 'on' or 'off'"},
    {{"--LightPen", "yes"}, 1, "Parameter '--LightPen' should be followed by 'on' or 'off'"},
    {{"--vsynchack", "1"}, 1, "Parameter '--vsynchack' should be followed by 'on' or 'off'"},
    {{"--scanlines", ""}, 1, "Parameter '--scanlines' should be followed by 'on' or 'off'"},
    {{"--serial_address", "zz"}, 1, ""},
    {{"--serial_address"}, 1, ""},
    {{"--frames", "ten"}, 1, "--frames needs a whole number of frames"},
    {{"-h"}, 0, ""},
    {{"--HELP"}, 0, ""},
    {{"-b", "--help", "-m", "zx81"}, 0, ""},
    {{"-m", "zx81", "--help"}, 1, "Invalid machine type"},
};

TEST_F(CmdlineTest, ReportsEachErrorWithItsExitCode)
{
    for (const ErrorCase& c : ERROR_CASES) {
        SetUp();
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, c.rc) << join(c.args);
        if (*c.box) {
            // An ASSERT, because the next line reads the first box; it leaves the test at once if
            // there is none. The exact count also shows that parsing stopped at the first error.
            ASSERT_EQ(g_boxes.size(), 1u) << join(c.args);
            EXPECT_EQ(g_boxes[0], std::string("Velmarune: ") + c.box) << join(c.args);
        } else {
            EXPECT_TRUE(g_boxes.empty()) << join(c.args) << ": " << g_boxes[0];
        }
        // This line occurs in the full usage text but not in the short one, so it tells the two
        // apart. The full text must appear exactly when the code is 0.
        const bool usage = p.out.find("  -m / --machine") != std::string::npos;
        EXPECT_EQ(usage, c.rc == 0) << join(c.args);
    }
}

// An option that is not known, long or short, is refused by name with the short usage line;
// it takes no value with it, and nothing after it is read.
TEST_F(CmdlineTest, UnknownOptionsAreRefused)
{
    const char* const short_usage = "Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]\n"
                                    "Run 'velmarune --help' for the options.\n";
    struct Case { std::vector<std::string> args; const char* named; };
    // Short options are case-sensitive, unlike long ones: -b and -m exist, yet -B and -Mfoo are
    // unknown. A refused short option is named with the text attached to it.
    const Case cases[] = {
        {{"--bogus", "-mtelestrat"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"-q", "-moric1"}, "-q"},
        {{"-Mfoo", "-moric1"}, "-Mfoo"},
        {{"-B"}, "-B"},
        {{"--colour", "blue", "game.tap"}, "--colour"},
    };
    for (const Case& c : cases) {
        SetUp();
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, 1) << join(c.args);
        ASSERT_EQ(g_boxes.size(), 1u) << join(c.args);
        EXPECT_EQ(g_boxes[0], std::string("Velmarune: Unknown option '") + c.named + "'");
        EXPECT_EQ(p.out, short_usage) << join(c.args);
        // The default machine is still set although some rows carry -mtelestrat or -moric1 after
        // the unknown option, which shows that those were not read.
        EXPECT_EQ(o.machine, MACH_ATMOS) << join(c.args);
    }
}

// --- Files recognised by content ------------------------------------------------------------

class CmdlineMediaTest : public CmdlineTest {
protected:
    TempDir dir;
    std::string file(const char* name, const media::Bytes& data)
    {
        const std::string path = dir.path + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            // An empty vector still creates the file, with length 0, which the test of empty files
            // needs. The write is skipped because data() of an empty vector may be null.
            if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string sedoric() { return file("sedoric.dsk", media::mfm_disk({{1, 1, media::sedoric_boot()}})); }
    std::string jasmin() { return file("jasmin.dsk", media::mfm_disk({{1, 1, media::jasmin_boot_1()}})); }
    std::string telestrat() { return file("tele.dsk", media::mfm_disk({{1, 1, media::telestrat_boot()}})); }
    // A formatted disk without boot data, so nothing on it points to a machine or an interface.
    // With it the machine stays as chosen, and the drive becomes Microdisc unless another was
    // given.
    std::string plain() { return file("plain.dsk", media::mfm_disk({{1, 1, {}}})); }
    // The content is one repeated byte, so the image has no header to go by and its length is what
    // marks it.
    std::string pravetz() { return file("prav.dsk", media::Bytes(PRAVETZ_IMAGE_SIZE, 0x11)); }
    std::string tape() { return file("game.tap", media::bytes({0x16, 0x16, 0x16, 0x24}, 64)); }
    std::string snapshot() { return file("state.sna", media::text("OSN", 64)); }
    std::string unknown() { return file("notes.txt", media::text("just some text")); }
};

// An explicit -m or -k outranks what the disk suggests, and the two are decided separately: a
// Telestrat disk with "-m a" keeps the Atmos but still picks the Microdisc. Without options the
// same disk switches the machine to Telestrat.
TEST_F(CmdlineMediaTest, DiskFormatsChooseMachineAndInterfaceUnlessGiven)
{
    struct Case { std::vector<std::string> args; int machine, drive; };
    const Case cases[] = {
        {{sedoric()}, MACH_ATMOS, DRV_MICRODISC},
        {{"-m", "oric1", sedoric()}, MACH_ORIC1, DRV_MICRODISC},
        {{jasmin()}, MACH_ATMOS, DRV_JASMIN},
        {{"-m", "telestrat", jasmin()}, MACH_TELESTRAT, DRV_JASMIN},
        {{telestrat()}, MACH_TELESTRAT, DRV_MICRODISC},
        // The Atmos was chosen, the interface was not.
        {{"-m", "a", telestrat()}, MACH_ATMOS, DRV_MICRODISC},
        // "none" is no explicit choice.
        {{"-k", "none", jasmin()}, MACH_ATMOS, DRV_JASMIN},
        {{"-k", "bd500", jasmin()}, MACH_ATMOS, DRV_BD500},
        {{pravetz()}, MACH_PRAVETZ, DRV_PRAVETZ},
        {{"-m", "o16k", plain()}, MACH_ORIC1_16K, DRV_MICRODISC},
        {{"-kj", plain()}, MACH_ATMOS, DRV_JASMIN},
        // A later option still wins.
        {{jasmin(), "-k", "microdisc"}, MACH_ATMOS, DRV_MICRODISC},
    };
    for (const Case& c : cases) {
        SetUp();
        const Parsed p = parse(c.args);
        ASSERT_EQ(p.rc, -1) << join(c.args);
        EXPECT_EQ(o.machine, c.machine) << join(c.args);
        EXPECT_EQ(o.drive, c.drive) << join(c.args);
        EXPECT_EQ(o.disk_count, 1) << join(c.args);
        EXPECT_EQ(p.out, "") << join(c.args);
    }
}

// The option is only a hint: a file recognised as another kind goes where it belongs, and a line
// is printed to say so. A file that is absent or of no known kind is taken as the option says,
// without a message, whereas the same file given bare is refused.
TEST_F(CmdlineMediaTest, DiskAndTapeOptionsFollowWhatTheFileIs)
{
    struct Case {
        const char* option;
        std::string path;
        const char* message;   // printed with the path
        int disks;
        char where;            // 'd' disk_path, 't' tape_path, 's' snapshot_path
    };
    const Case cases[] = {
        {"-d", sedoric(), "", 1, 'd'},
        {"-d", unknown(), "", 1, 'd'},
        {"-d", dir.path + "/absent.dsk", "", 1, 'd'},
        {"-d", tape(), "'%s' seems to be a tape image.\n", 0, 't'},
        {"-d", snapshot(), "'%s' seems to be a snapshot file.\n", 0, 's'},
        {"-t", tape(), "", 0, 't'},
        {"-t", unknown(), "", 0, 't'},
        {"-t", plain(), "'%s' seems to be a disk image.\n", 1, 'd'},
        {"--TAPE", pravetz(), "'%s' seems to be a disk image.\n", 1, 'd'},
        {"--tape", snapshot(), "'%s' seems to be a snapshot file.\n", 0, 's'},
    };
    for (const Case& c : cases) {
        SetUp();
        const Parsed p = parse({c.option, c.path});
        ASSERT_EQ(p.rc, -1) << c.option << " " << c.path;
        char expect[512] = "";
        // The table text serves as the format, so it may hold one %s at most. An empty one leaves
        // expect empty, which demands that nothing was printed.
        std::snprintf(expect, sizeof expect, c.message, c.path.c_str());
        EXPECT_EQ(p.out, expect) << c.option << " " << c.path;
        EXPECT_EQ(o.disk_count, c.disks) << c.option << " " << c.path;
        const std::string& got = c.where == 'd' ? o.disk_path : c.where == 't' ? o.tape_path : o.snapshot_path;
        EXPECT_EQ(got, c.path) << c.option;
        // Even a disk of unknown format must bring an interface with it, as the drive may not stay
        // at DRV_NONE once a disk is inserted.
        if (c.disks) {
            EXPECT_EQ(o.disk_list[0], c.path);
            EXPECT_NE(o.drive, DRV_NONE);
        }
    }
}

TEST_F(CmdlineMediaTest, BareFilesAndDiskList)
{
    // Five disks: the first four fill drives 0-3, the fifth is left out.
    const std::string d = plain();
    // The names, such as plain.dsk0, do not exist; -d accepts them, so only the counting is tested
    // here. The fourth uses the attached form of the option, and the fifth is dropped without
    // making the parse fail.
    Parsed p = parse({"-d", d + "0", "-d", d + "1", "--disk", d + "2", "-d" + d + "3", "-d", d + "4"});
    ASSERT_EQ(p.rc, -1);
    ASSERT_EQ(o.disk_count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o.disk_list[i], d + std::to_string(i));

    // A disk and a tape as bare files: one disk, and the tape named.
    SetUp();
    const std::string s = sedoric(), t = tape(), n = snapshot();
    p = parse({s, t, n});
    ASSERT_EQ(p.rc, -1);
    EXPECT_EQ(o.disk_count, 1);
    EXPECT_EQ(o.disk_path, s);
    EXPECT_EQ(o.tape_path, t);
    EXPECT_EQ(o.snapshot_path, n);
    EXPECT_EQ(p.out, "");

    // A bare file that is not there or of no known kind is named with the reason, then the
    // short usage line is printed, and the program ends with code 1.
    const std::string empty = file("empty.dsk", {});
    struct Bad { std::string path; std::string why; };
    // "-" and "--" are treated as file names, not as options, and so fail like an absent file. The
    // directory and the empty file exist, but each has its own reason text.
    const Bad bad[] = {
        {unknown(), "'" + unknown() + "' is not a disk, tape or snapshot image"},
        {dir.path + "/absent", "'" + dir.path + "/absent': No such file or directory"},
        {dir.path, "'" + dir.path + "': is a directory"},
        {empty, "'" + empty + "' is empty"},
        {"-", "'-': No such file or directory"},
        {"--", "'--': No such file or directory"},
    };
    for (const Bad& b : bad) {
        SetUp();
        p = parse({b.path});
        EXPECT_EQ(p.rc, 1) << b.path;
        EXPECT_EQ(p.out, "Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]\n"
                         "Run 'velmarune --help' for the options.\n") << b.path;
        ASSERT_EQ(g_boxes.size(), 1u) << b.path;
        EXPECT_EQ(g_boxes[0], "Velmarune: " + b.why);
    }

    // A path of any length is kept whole.
    SetUp();
    std::string deep = dir.path;
    // Each round adds 51 characters, a slash and a 50-letter name, so single names stay short
    // while the whole path passes 1200. From 20 characters it takes 24 rounds and ends at 1244.
    // The directories are made one by one because create_directory makes only the last level.
    while (deep.size() < 1200) {
        deep += "/" + std::string(50, 'p');
        std::filesystem::create_directory(deep);
    }
    const std::string long_disk = deep + "/long.dsk";
    // The bare disk has to exist, since it is recognised by its content. The tape, symbol and
    // command files named beside it are not created, and the parse still succeeds: it only records
    // their names.
    std::filesystem::copy_file(s, long_disk);
    p = parse({long_disk, "-t", deep + "/game.tap", "-s", deep + "/x.sym", "-r", ":" + deep + "/cmds"});
    ASSERT_EQ(p.rc, -1);
    EXPECT_EQ(o.disk_list[0], long_disk);
    EXPECT_EQ(o.disk_path, long_disk);
    EXPECT_EQ(o.tape_path, deep + "/game.tap");
    EXPECT_EQ(o.symbol_files, std::vector<std::string>{deep + "/x.sym"});
    EXPECT_EQ(o.breakpoint_text, ":" + deep + "/cmds");
}

// --- Usage text -----------------------------------------------------------------------------

TEST(Usage, ListsTheLinesInOrderThenTheHeadlessOptions)
{
    const char* const expected[] = {
        "",
        "Usage:\tvelmarune [-a|--arg [option]] [disk file] [tape file] [snapshot file]",
        "  -m / --machine     = Specify machine type. Valid types are:",
        "",
        "                       \"atmos\" or \"a\" for Oric Atmos",
        "                       \"oric1\" or \"1\" for Oric-1",
        "                       \"o16k\" for Oric-1 16k",
        "                       \"telestrat\" or \"t\" for Telestrat",
        "                       \"pravetz\", \"pravetz8d\" or \"p\" for Pravetz 8D",
        "",
        "  -d / --disk        = Specify a disk image to use in drive 0",
        "  -t / --tape        = Specify a tape image to use",
        "  -k / --drive       = Specify a disk drive controller. Valid types are:",
        "",
        "                       \"microdisc\" or \"m\" for Microdisc",
        "                       \"jasmin\" or \"j\" for Jasmin",
        "                       \"bd500\" or \"b\" for Byte Drive 500",
        "                       \"pravetz\" or \"p\" for Pravetz",
        "                       \"none\" or \"n\"",
        "",
        "  -s / --symbols     = Load symbols from a file",
        "  -f / --fullscreen  = Run velmarune fullscreen",
        "  -w / --window      = Run velmarune in a window",
        "  -R / --rendermode  = Render mode. Valid modes are:",
        "",
        "                       \"soft\" for software rendering",
        "                       \"opengl\" for OpenGL",
        "",
        "  -b / --debug       = Start velmarune in the debugger",
        "  -r / --breakpoint  = Set a breakpoint",
        "",
        "  --turbotape on|off = Enable or disable turbotape",
        "  --lightpen on|off  = Enable or disable lightpen",
        "  --vsynchack on|off = Enable or disable VSync hack",
        "  --scanlines on|off = Enable or disable scanline simulation",
        "",
        "  --serial_address N = Set serial card base address to N",
        "                       where N is decimal or hexadecimal within the range of $31c..$3fc",
        "                        (i.e. 796, 0x31c, $31C represent the same value)",
        "",
        "  --serial <type>    = Set serial card back-end emulation:",
        "",
        "                       \"none\" - no serial",
        "                       \"loopback\" - for testing - all TX data is returned to RX",
        "                       \"modem[:port]\" - emulates com port with attached modem,",
        "                                        only minimal AT command set is supported and",
        "                                        data is redirected to TCP. Default port is 23 (telnet)",
        "                       \"com:115200,8,N,1,<device>\" - use real or virtual <device> on host as emulated ACIA.",
        "                                        Baudrate, data bits, parity and stop bits can be set as needed",
        "                                  ex.:  Windows: \"com:115200,8,N,1,COM1\"",
        "                                        Linux:   \"com:19200,8,N,1,/dev/ttyS0\"",
        "                                                 \"com:115200,8,N,1,/dev/ttyUSB0\"",
        "",
        "",
    };
    std::vector<std::string> lines;
    std::istringstream in(usage_text());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Guards the indexing below, which reaches one line past the table's length, and demands at
    // least one further line for the headless options.
    ASSERT_GT(lines.size(), std::size(expected) + 1);
    EXPECT_EQ(lines[0].rfind("Velmarune " VM_VERSION " ", 0), 0u) << lines[0];
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(lines[i + 1], expected[i]) << "line " << i + 2;
    // Cuts the text at the last example of the serial section, so that the options below are found
    // only if they come after it.
    const std::string rest = usage_text().substr(usage_text().find("/dev/ttyUSB0"));
    for (const char* opt : {"--headless", "--frames N", "--type TEXT", "--screen-text FILE", "--screen-png FILE",
                            "-h / --help", "-r :FILE", "Turbo tape is off by default", "3 a file named was not used",
                            "4 a save failed", "5 disk changes lost"})
        EXPECT_NE(rest.find(opt), std::string::npos) << opt;
}

} // namespace
