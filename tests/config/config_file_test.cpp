// The configuration file: value types, key names, the keys' targets and limits, line
// handling, hostile text, and the command line overriding the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <SDL2/SDL_keycode.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "config/config_file.h"
#include "support/media_files.h"
#include "core/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "support/unprivileged.h"

namespace {

// Feeds settings text straight to the reader, without a file. No host is installed here; the tests
// that compare message boxes install their own.
class ConfigTest : public testing::Test {
protected:
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    StartupOptions o;

    void SetUp() override
    {
        *m = Machine{};
        options_defaults(&m->opt);
        kbd_init(m.get());
        startup_options_defaults(&o);
    }
    // Passes pointer and length, as the reader takes a counted buffer and not a terminated string.
    void read(const std::string& text) { config_parse_text(&o, m.get(), text.data(), text.size()); }
};

// Each case starts from the defaults and reads its lines.
struct ValueCase {
    const char* text;
    int (*get)(const StartupOptions&, const Machine&);
    int expect;
};

int machine(const StartupOptions& o, const Machine&) { return o.machine; }
int drive(const StartupOptions& o, const Machine&) { return o.drive; }
int debug(const StartupOptions& o, const Machine&) { return o.debug_start; }
int serial_address(const StartupOptions&, const Machine& m) { return m.opt.serial_address; }
int rampattern(const StartupOptions&, const Machine& m) { return m.opt.rampattern; }
int swdepth(const StartupOptions& o, const Machine&) { return o.host.sw_depth; }
int rendermode(const StartupOptions& o, const Machine&) { return o.render_mode; }
int joyinterface(const StartupOptions&, const Machine& m) { return m.opt.joyinterface; }
int joystick_a(const StartupOptions&, const Machine& m) { return m.opt.joystick_a; }
int telejoy_b(const StartupOptions&, const Machine& m) { return m.opt.telejoy_b; }
int kbjoy1_up(const StartupOptions& o, const Machine&) { return o.host.kbjoy1.up; }
int kbjoy2_fire3(const StartupOptions& o, const Machine&) { return o.host.kbjoy2.fire3; }
int hwsurface(const StartupOptions& o, const Machine&) { return o.host.hwsurface; }
int fullscreen(const StartupOptions& o, const Machine&) { return o.host.fullscreen; }
// Packs two values into one number so that a row can check both. A port is at most 65535, so it
// cannot spill into the type: type 2 with port 2323 gives 202323.
int serial_type(const StartupOptions&, const Machine& m) { return m.opt.serial_type * 100000 + m.opt.modem_port; }
int ch376(const StartupOptions&, const Machine& m) { return m.ch376_enabled; }
// The setting is stored in two places, and the packed number shows both. The expected 0 is reached
// only if both were cleared.
int pravdiskautoboot(const StartupOptions&, const Machine& m) { return m.kbd.pravdiskautoboot * 10 + m.opt.pravdiskautoboot; }
int show_keyboard(const StartupOptions&, const Machine& m) { return m.kbd.show_keyboard; }

// A refused value keeps the one before it. That is why "atmosx" follows a telestrat line: with the
// default Atmos in place, a wrong match of "atmos" could not be seen. Choices need the whole word,
// but flags do not: "yesterday" gives 1, while "on" leaves 0. Numbers outside their range are
// clamped, so $300 becomes 784 and 2000 becomes 1020, whereas "lots" keeps the default 796.
const ValueCase VALUE_CASES[] = {
    // Choices: alternatives, any case, a word that only begins like an entry.
    {"machine = pravetz8d", machine, MACH_PRAVETZ},
    {"machine = Pravetz", machine, MACH_PRAVETZ},
    {"machine = telestrat\nmachine = atmosx", machine, MACH_TELESTRAT},
    {"machine = ORIC1-16K", machine, MACH_ORIC1_16K},
    {"machine = oric1 # the first one", machine, MACH_ORIC1},
    {"machine = oric1\r", machine, MACH_ORIC1},
    {"machine = oric1\nmachine = {{INVALID}}", machine, MACH_ORIC1},
    {"MACHINE=telestrat", machine, MACH_TELESTRAT},
    {"\t  machine\t=\ttelestrat", machine, MACH_TELESTRAT},
    {"disktype = microdisc", drive, DRV_MICRODISC},
    {"disktype = bd500", drive, DRV_BD500},
    {"disktype = floppy", drive, DRV_NONE},
    {"swdepth = 8", swdepth, 8},
    {"swdepth = 32", swdepth, 32},
    {"swdepth = 24", swdepth, 16},
    {"rendermode = OpenGL", rendermode, 2},
    {"joyinterface = pase", joyinterface, 1},
    {"joyinterface = IJK", joyinterface, 2},
    {"joystick_a = sdljoy3", joystick_a, 6},
    {"joystick_a = sdljoy10", joystick_a, 1},
    {"telejoy_b = mouse", telejoy_b, 13},
    // Flags.
    {"debug = Yes", debug, 1},
    {"debug = TRUE", debug, 1},
    // A word that is neither yes nor no is named and changes nothing.
    {"debug = yes\ndebug = 1", debug, 1},
    {"debug = trueblue", debug, 1},
    {"debug = yesterday", debug, 1},
    {"debug = on", debug, 0},
    {"debug =", debug, 0},
    {"hwsurface = no", hwsurface, 0},
    {"fullscreen = true", fullscreen, 1},
    {"ch376 = yes", ch376, 1},
    {"pravdiskautoboot = no", pravdiskautoboot, 0},
    {"show_keyboard = yes", show_keyboard, 1},
    // Numbers with their clamps.
    {"serial_address = $300", serial_address, 784},
    {"serial_address = 2000", serial_address, 1020},
    {"serial_address = $31c", serial_address, 796},
    {"serial_address = 800", serial_address, 800},
    {"serial_address = $", serial_address, 796},
    {"serial_address = lots", serial_address, 796},
    {"serial_address = 99999999999999999999999", serial_address, 1020},
    {"rampattern = 5", rampattern, 1},
    {"rampattern = -3", rampattern, 0},
    {"rampattern = $1", rampattern, 1},
    // "serial_address" is not "serial", and "serial" is read as the command line reads it.
    {"serial_address = 800", serial_type, 0 * 100000 + 23},
    {"serial = 'modem:2323'", serial_type, 2 * 100000 + 2323},
    {"serial = 'loopback'\nserial = 'none'", serial_type, 23},
    // Key names.
    {"kbjoy1_up = 'KP9'\nkbjoy1_up = 'UP'", kbjoy1_up, SDLK_UP},
    {"kbjoy1_up = 'Q'", kbjoy1_up, SDLK_q},
    {"kbjoy1_up = 'q'", kbjoy1_up, SDLK_q},
    {"kbjoy1_up = 'kp_enter'", kbjoy1_up, SDLK_KP_ENTER},
    {"kbjoy1_up = ' '", kbjoy1_up, SDLK_SPACE},
    {"kbjoy1_up = '\\''", kbjoy1_up, SDLK_QUOTE},
    {"kbjoy1_up = 'Del'", kbjoy1_up, SDLK_DELETE},
    {"kbjoy1_up = 'NOSUCHKEY'", kbjoy1_up, SDLK_KP_8},
    {"kbjoy1_up = '\x01'", kbjoy1_up, SDLK_KP_8},
    {"kbjoy1_up = ''", kbjoy1_up, SDLK_KP_8},
    {"kbjoy1_up = UP", kbjoy1_up, SDLK_KP_8},
    {"kbjoy2_fire3 = 'RCTRL'", kbjoy2_fire3, SDLK_RCTRL},
    // Lines that begin with no key, or whose key has no "=", are ignored.
    {"# machine = oric1", machine, MACH_ATMOS},
    {"machine oric1", machine, MACH_ATMOS},
    {"machines = oric1", machine, MACH_ATMOS},
    {"the machine = oric1", machine, MACH_ATMOS},
};

TEST_F(ConfigTest, ReadsEachValueType)
{
    for (const ValueCase& c : VALUE_CASES) {
        // Restores the defaults, on which many rows rely: they expect the default itself when
        // their line must be ignored.
        SetUp();
        read(c.text);
        EXPECT_EQ(c.get(o, *m), c.expect) << c.text;
    }
}

struct TextCase {
    const char* text;
    const char* expect;
};

// Inside quotes a backslash escapes only a quote or another backslash; before other characters it
// stays, so Windows-style paths can be written plainly. In the fourth row the last quote is
// escaped, which leaves the text open. What follows the closing quote is ignored, an empty text is
// a valid value, and a text without quotes is refused.
TEST_F(ConfigTest, ReadsQuotedTexts)
{
    const TextCase cases[] = {
        {"atmosrom = 'roms\\basic11b'", "roms\\basic11b"},
        {"atmosrom = 'it\\'s mine'", "it's mine"},
        {"atmosrom = 'a\\\\b'", "a\\b"},
        // A quote not closed leaves the setting as it was.
        {"atmosrom = 'a\\nb\\'", "roms/basic11b"},
        {"atmosrom = 'a' and more", "a"},
        {"atmosrom = 'no end\r", "roms/basic11b"},
        {"atmosrom = ''", ""},
        {"atmosrom = roms/other", "roms/basic11b"},
    };
    for (const TextCase& c : cases) {
        SetUp();
        read(c.text);
        EXPECT_STREQ(m->opt.atmosrom, c.expect) << c.text;
    }
}

// Gives almost every text key its own value, so that keys with similar names, such as pravetzrom
// and pravetz8drom or diskpath and telediskpath, cannot be mixed up unnoticed. The telebank digit
// selects the slot; bank 6 is left out and must keep its default, and telebank8 must not disturb
// its neighbour, bank 7.
TEST_F(ConfigTest, StoresEveryTextKey)
{
    read("oric1rom='o1'\nmdiscrom='md'\nbd500rom='bd'\njasminrom='ja'\npravetzrom='pr'\npravetz8drom='p8'\n"
         "tapepath='t'\ndiskpath='d'\ntelediskpath='td'\npravdiskpath='pd'\n"
         "telebank0='roms\\b0'\ntelebank5=''\nTELEBANK7 = 'tm'\ntelebank8='no'\n"
         "diskimage='a.dsk'\ntapeimage='b.tap'\nsymbols='c.sym'\nautoload_keyboard_mapping='keymap/x.kma'\n");
    EXPECT_STREQ(m->opt.oric1rom, "o1");
    EXPECT_STREQ(m->opt.mdiscrom, "md");
    EXPECT_STREQ(m->opt.bd500rom, "bd");
    EXPECT_STREQ(m->opt.jasminrom, "ja");
    EXPECT_STREQ(m->opt.pravetzrom, "pr");
    EXPECT_STREQ(m->opt.pravetz8drom, "p8");
    EXPECT_STREQ(m->opt.tapepath, "t");
    EXPECT_STREQ(m->opt.diskpath, "d");
    EXPECT_STREQ(m->opt.telediskpath, "td");
    EXPECT_STREQ(m->opt.pravdiskpath, "pd");
    EXPECT_STREQ(m->opt.telebank[0], "roms\\b0");
    EXPECT_STREQ(m->opt.telebank[5], "");
    EXPECT_STREQ(m->opt.telebank[6], "roms/hyperbas");
    EXPECT_STREQ(m->opt.telebank[7], "tm");
    EXPECT_EQ(o.disk_path, "a.dsk");
    EXPECT_EQ(o.disk_count, 0);   // the file's disk is inserted only when the command line names none
    EXPECT_EQ(o.tape_path, "b.tap");
    // The file's symbols go into a path of their own, not into the symbol_files list that -s
    // fills.
    EXPECT_EQ(o.symbols_path, "c.sym");
    EXPECT_STREQ(m->kbd.autoload_keyboard_mapping, "keymap/x.kma");
}

// A text longer than its setting holds is refused, never cut (a cut path names another file);
// the start-up paths are kept whole at any length.
TEST_F(ConfigTest, TextsOverTheirLimitsAreRefusedNotCut)
{
    TestHost host;
    host.install(m.get());
    // 1500 characters are more than the 1023 of a ROM path and the 127 of the serial text, yet the
    // keyboard mapping and the disk path must keep all of them.
    const std::string big(1500, 'x');
    read("atmosrom = '" + big + "'\nserial = 'com:" + big + "'\nautoload_keyboard_mapping = '" + big + "'\n" +
         "diskimage = '" + big + ".dsk'\n");
    EXPECT_EQ(std::string(m->opt.atmosrom), "roms/basic11b");
    // The refusal covers the whole setting: although the value starts with "com:", the type does
    // not change either.
    EXPECT_EQ(m->opt.serial_type, 0);
    EXPECT_EQ(std::string(m->kbd.autoload_keyboard_mapping), big);
    EXPECT_EQ(o.disk_path, big + ".dsk");
    // Both complaints share one box, each with its own line number, so the user is not stopped
    // once per mistake.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("line 1: 'atmosrom': the text is longer than 1023 characters"), std::string::npos);
    EXPECT_NE(host.messages[0].find("line 2: 'serial': the text is longer than 127 characters"), std::string::npos);
}

TEST_F(ConfigTest, ReadsOnlyTheStartOfOverLongLines)
{
    // A line of any length is one line: what lies beyond 2047 characters is no line of its own.
    const std::string pad(3000, ' ');
    // The machine setting begins 3009 characters into its line. A reader that took long lines in
    // pieces of 2047 would meet it as a new line and switch to the Oric-1. The second line shows
    // that a setting in front of the padding counts, and the third that reading goes on after the
    // real line end.
    read("# comment" + pad + "machine = oric1\n" + "fullscreen = yes" + pad + "\ndebug = yes");
    EXPECT_EQ(o.machine, MACH_ATMOS);
    EXPECT_EQ(o.host.fullscreen, 1);
    EXPECT_EQ(o.debug_start, 1);
}

// The result is the index of the entry, or -1. A bar separates alternatives of one entry, so
// "pase" and "Altai" both give 1. The word ends at white space, but leading blanks are not
// skipped, so the caller has to do that. An empty word matches nothing, not even the empty entry
// at the end of the list.
TEST_F(ConfigTest, MatchesChoices)
{
    const char* const list[] = {"none", "altai|pase", "ijk", ""};
    struct Case { const char* word; int expect; };
    const Case cases[] = {
        {"none", 0}, {"NONE\t", 0}, {"pase", 1}, {"Altai rest", 1}, {"altaix", -1}, {"ijk\r\n", 2},
        {"", -1}, {" ijk", -1}, {"altai|pase", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(config_match_choice(c.word, list, 4), c.expect) << c.word;
    EXPECT_EQ(config_match_choice(nullptr, list, 4), -1);
}

// The return value tells whether settings were read: 0 for the absent file, 1 once it exists.
TEST_F(ConfigTest, ReadsTheFileAndLeavesAnAbsentOneAlone)
{
    TempDir dir;
    const std::string path = dir.path + "/" + CONFIG_FILE_NAME;
    EXPECT_EQ(config_read_file(&o, m.get(), path.c_str()), 0);
    EXPECT_EQ(o.machine, MACH_ATMOS);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Mixes a semicolon comment, Windows line ends and a last line without any line end; that last
    // setting must still be read.
    std::fputs("; Velmarune settings\r\nmachine = oric1\r\natmosrom = 'roms\\basic11b'\r\ndcadjust = no", f);
    std::fclose(f);
    EXPECT_EQ(config_read_file(&o, m.get(), path.c_str()), 1);
    EXPECT_EQ(o.machine, MACH_ORIC1);
    // A machine from the file is not marked as given, which leaves a disk image free to choose
    // another.
    EXPECT_EQ(o.machine_given, 0);
    EXPECT_STREQ(m->opt.atmosrom, "roms\\basic11b");
    EXPECT_EQ(m->opt.dcadjust, 0);
}

// A directory, a pipe or a file too large to be settings is named in a box and changes nothing;
// an absent file says nothing.
TEST_F(ConfigTest, RefusedFilesAreNamedAndChangeNothing)
{
    TempDir dir;
    TestHost host;
    host.install(m.get());
    const std::string fifo = dir.path + "/pipe.cfg";
    // Nothing ever writes to this pipe. Opening it for reading in the ordinary blocking way would
    // wait for a writer and hang the test, so the reader has to find out the file type without
    // doing that.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.path + "/big.cfg";
    FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("machine = oric1\n", f);
    std::fclose(f);
    // Grows the file to one byte over the limit without writing the contents. It still begins with
    // a valid setting, so the default machine checked below proves that no part of it was used.
    std::filesystem::resize_file(big, CONFIG_FILE_MAX + 1);
    struct Case { std::string path; std::string box; };
    const Case cases[] = {
        {dir.path + "/absent.cfg", ""},
        {dir.path, "Velmarune: Settings not read: '" + dir.path + "': is a directory\nThe built-in settings are used."},
        {fifo, "Velmarune: Settings not read: '" + fifo + "': is not a regular file\nThe built-in settings are used."},
        {big, "Velmarune: Settings not read: '" + big + "': file too large\nThe built-in settings are used."},
    };
    for (const Case& c : cases) {
        host.messages.clear();
        EXPECT_EQ(config_read_file(&o, m.get(), c.path.c_str()), 0) << c.path;
        // Compares the whole list: an absent file must leave no box at all, the others exactly one
        // with this text.
        EXPECT_EQ(host.messages, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(o.machine, MACH_ATMOS);
    }
}

// A file that is there but may not be read is named, not taken for an absent one.
TEST_F(ConfigTest, AFileThatMayNotBeReadIsNamed)
{
    TempDir dir;
    const std::string path = dir.path + "/locked.cfg";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("turbotape = yes\n", f);
    std::fclose(f);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Lets other users pass through the directory, so that it is the file's own mode 0 that
    // refuses them.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // Permission bits do not stop root, so the read is made without privileges; otherwise the test
    // would fail when run as root. The checks are folded into one value because only that value is
    // compared outside. The size is tested before messages[0] is read.
    const int named = unprivileged([&] {
        TestHost host;
        host.install(m.get());
        const int read = config_read_file(&o, m.get(), path.c_str());
        return read == 0 && m->opt.turbotape == 0 && host.messages.size() == 1 &&
               host.messages[0] == "Velmarune: Settings not read: '" + path + "': Permission denied\nThe built-in settings are used.";
    });
    EXPECT_EQ(named, 1);
}

// Each wrong line is named with the file and its line number, in one box, and its setting keeps
// the value it had; the good lines around it are read.
TEST_F(ConfigTest, BrokenLinesAreNamedAndKeepTheDefault)
{
    TestHost host;
    host.install(m.get());
    const std::string text =
        "# my settings\n"
        "machine = atmoss\n"
        "turbotape = maybe\n"
        "colour = blue\n"
        "atmosrom = 'roms/other\n"
        "\n"
        "@@@ garbage\n"
        "fullscreen = yes\n"
        "machine telestrat\n"
        "kbjoy1_up = 'NOSUCHKEY'\n"
        "rampattern = lots\n"
        "diskautosave\t=\n"
        "turbotape = yes\n";
    // The last argument is the name put in front of each line number in the box.
    config_parse_text(&o, m.get(), text.data(), text.size(), "my.cfg");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "Velmarune: my.cfg, line 2: 'atmoss' is not one of oric1, oric1-16k, atmos, telestrat or pravetz, pravetz8d\n"
              "my.cfg, line 3: 'maybe' is neither yes nor no\n"
              "my.cfg, line 4: 'colour' is not a setting\n"
              "my.cfg, line 5: 'atmosrom': the quote is not closed\n"
              "my.cfg, line 7: this is not a setting (a comment begins with #)\n"
              "my.cfg, line 9: 'machine' needs '=' and a value\n"
              "my.cfg, line 10: 'NOSUCHKEY' is not a key name\n"
              "my.cfg, line 11: 'lots' is not a number\n"
              "my.cfg, line 12: 'diskautosave' has no value\n"
              "The settings named keep their values.");
    EXPECT_EQ(o.machine, MACH_ATMOS);
    EXPECT_STREQ(m->opt.atmosrom, "roms/basic11b");
    EXPECT_EQ(o.host.kbjoy1.up, SDLK_KP_8);
    EXPECT_EQ(m->opt.rampattern, 0);
    EXPECT_EQ(o.host.fullscreen, 1);
    EXPECT_EQ(m->opt.turbotape, 1) << "the later good line is read";

    // A good file says nothing.
    host.messages.clear();
    // Covers what must stay silent: a comment after a value, a semicolon comment with a carriage
    // return, and a line of blanks only. SetUp is not called, so the options still hold the
    // results of the first part.
    const std::string good = "machine = oric1 # the first one\n; a note\r\n  \t\ndebug = no\n";
    config_parse_text(&o, m.get(), good.data(), good.size(), "my.cfg");
    EXPECT_EQ(host.messages, std::vector<std::string>{});
    EXPECT_EQ(o.machine, MACH_ORIC1);
}

// The order of the calls is what gives the command line its precedence: both write to the same
// options, and the later write stays. Reading the file after the arguments would undo them.
TEST_F(ConfigTest, TheCommandLineOverridesTheFile)
{
    read("machine = oric1\ndisktype = jasmin\nrendermode = opengl\nscanlines = yes\nserial_address = 900\n");
    std::string args[] = {"velmarune", "-m", "telestrat", "-R", "soft", "--scanlines", "off", "--serial_address", "$31c"};
    char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    ASSERT_EQ(parse_command_line(&o, m.get(), static_cast<int>(std::size(args)), argv), -1);
    EXPECT_EQ(o.machine, MACH_TELESTRAT);
    EXPECT_EQ(o.drive, DRV_JASMIN);   // not on the command line: the file's value stays
    EXPECT_EQ(o.render_mode, 1);
    EXPECT_EQ(o.host.scanlines, 0);
    EXPECT_EQ(m->opt.serial_address, 796);
}

// The file asks for an Oric-1 with Jasmin, but the disk is a Sedoric one, and the result is an
// Atmos with Microdisc. With "-m oric1" on the command line instead, the same kind of disk would
// leave the machine alone.
TEST_F(ConfigTest, TheFilesMachineIsNoExplicitChoiceForDisks)
{
    TempDir dir;
    const std::string disk = dir.path + "/boot.dsk";
    const media::Bytes img = media::mfm_disk({{1, 1, media::sedoric_boot()}});
    FILE* f = std::fopen(disk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(img.data(), 1, img.size(), f);
    std::fclose(f);
    read("machine = oric1\ndisktype = jasmin\n");
    std::string args[] = {"velmarune", disk};
    char* argv[] = {args[0].data(), args[1].data()};
    ASSERT_EQ(parse_command_line(&o, m.get(), 2, argv), -1);
    EXPECT_EQ(o.machine, MACH_ATMOS);
    EXPECT_EQ(o.drive, DRV_MICRODISC);
}

// Deterministic random and mutated text: the reader neither crashes nor reads outside its
// buffers (checked by the sanitizer build), and every clamp holds.
TEST_F(ConfigTest, SurvivesMutatedText)
{
    const std::string base =
        "machine = pravetz8d\ndisktype = jasmin\ndebug = yes\nserial_address = $3F0\nrampattern = 1\n"
        "atmosrom = 'roms\\\\basic11b'\nserial = 'modem:23:ipv6'\nkbjoy1_up = 'UP'\ntelebank3 = 'x'\n"
        "swdepth = 8\njoystick_b = sdljoy9\nautoload_keyboard_mapping = 'k.kma'\n";
    // A fixed seed repeats the same edits on each run, so a failure can be reproduced. The
    // unsigned arithmetic wraps at 32 bits by definition, and the shift drops the lowest bits,
    // which in such a generator repeat after very few steps.
    uint32_t seed = 777;
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed >> 7; };
    const char alphabet[] = "=' \t\r\n\\$-0123456789abcdefxyz{}|";
    for (int round = 0; round < 3000; ++round) {
        SetUp();
        std::string t = base;
        const int edits = 1 + next() % 40;
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, which is valid for an insertion at the end; the
            // other edits check for it first.
            const size_t at = next() % (t.size() + 1);
            switch (next() % 4) {
            case 0: if (at < t.size()) t[at] = static_cast<char>(next()); break;
            case 1: if (at < t.size()) t[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
            // Inserts up to 2999 copies of one character, enough to pass both the 2047 characters
            // read of a line and the 1023 allowed for a text. The -1 keeps the string's terminator
            // out of the choice.
            case 2: t.insert(at, std::string(next() % 3000, alphabet[next() % (sizeof alphabet - 1)])); break;
            default: if (at < t.size()) t.erase(at, next() % 20); break;
            }
        }
        // A std::string would hide a read one past the end, because its terminator is there. This
        // copy ends exactly at the last character, so the sanitizer can catch it.
        std::vector<char> exact(t.begin(), t.end());   // no terminator: the reader must not need one
        config_parse_text(&o, m.get(), exact.data(), exact.size());
        // The limits must hold whether a line was accepted, clamped or refused, since the defaults
        // lie within them too: 796 is between 784 and 1020.
        ASSERT_GE(m->opt.serial_address, 784);
        ASSERT_LE(m->opt.serial_address, 1020);
        ASSERT_GE(m->opt.rampattern, 0);
        ASSERT_LE(m->opt.rampattern, 1);
        ASSERT_GE(o.machine, 0);
        ASSERT_LE(o.machine, 4);
        ASSERT_GE(o.drive, 0);
        ASSERT_LE(o.drive, 4);
        ASSERT_TRUE(o.host.sw_depth == 8 || o.host.sw_depth == 16 || o.host.sw_depth == 32);
        // Besides the limit, strlen relies on the terminator, so these checks also show that the
        // stored texts are properly ended.
        ASSERT_LE(std::strlen(m->opt.serial_device), 127u);
        ASSERT_LE(std::strlen(m->opt.atmosrom), 1023u);
    }
}

} // namespace
