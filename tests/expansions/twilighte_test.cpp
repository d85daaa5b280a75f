// The Twilighte board: its configuration file and the faults it may hold, its registers, and
// the banks $C000-$FFFF shows through the memory map of an Atmos with the board fitted.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/memory_map.h"
#include "core/startup.h"
#include "expansions/ch376.h"
#include "expansions/twilighte.h"
#include "snapshot/snapshot.h"
#include "support/run_program.h"
#include "support/test_host.h"
#include "video/ula.h"

namespace {

namespace fs = std::filesystem;

// An image whose bytes tell its bank and offset apart: byte i is (seed + i) & 0xFF, and the
// last byte is the seed.
void put_image(const fs::path& p, size_t n, uint8_t seed)
{
    // Binary mode keeps a byte of 0x0A from being expanded where text files are translated, so the
    // image has exactly n bytes; the size tests at 16384 and 16385 depend on that.
    std::ofstream f(p, std::ios::binary);
    // With n = 16384 and seed 0xD0, byte 1 is 0xD1 and byte 255 wraps to 0xCF. The last byte would
    // also be 0xCF by the formula, so the seed put there shows that a bank really ends with the
    // image's end.
    for (size_t i = 0; i < n; ++i) f.put(char(i + 1 == n ? seed : uint8_t(seed + i)));
}

// A board and a machine that are never initialised, enough to call the loader alone. Calls go in
// the order config(), image files, load(), said(); what the loader tells the user collects in
// host.boxes.
struct Board {
    TempDir tmp;
    fs::path dir;
    std::unique_ptr<Machine> m{new Machine{}};
    TestHost host;
    std::unique_ptr<TwilighteBoard> b{new TwilighteBoard{}};

    // Makes the board's directory but no configuration, so a Board without a config() call stands
    // for a missing twilighte.cfg. The host goes in before load(), or the messages would not reach
    // boxes.
    Board()
    {
        dir = fs::path(tmp.path) / "plugins" / "twilighte_board";
        fs::create_directories(dir);
        host.install(m.get());
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load() reads it. A second call replaces the first text.
    void config(const std::string& text) { std::ofstream(dir / "twilighte.cfg") << text; }
    // The directory is passed with its trailing slash because the loader takes it as a prefix for
    // file names.
    int load() { return twilighte_load(m.get(), b.get(), (dir.string() + "/").c_str()); }
    // Looks for a part of the text, since whole messages contain the temporary directory's path,
    // which changes from run to run.
    bool said(const std::string& piece) const
    {
        for (const std::string& s : host.boxes)
            if (s.find(piece) != std::string::npos) return true;
        return false;
    }
};

// One configuration and what loading it must give. A null cfg asks for the overlong line built in
// the loop, a null files or check skips that step, and an empty messages list demands that no box
// appears at all.
struct ConfigCase {
    const char* what;
    const char* cfg;
    // Runs after the configuration is written and before load(); gets the board's directory, from
    // which ".." twice is the temporary root.
    std::function<void(const fs::path& dir)> files;
    int loads;
    std::vector<std::string> messages;   // pieces of the boxes shown, in any order
    std::function<bool(const TwilighteBoard&)> check;
};

TEST(Twilighte, ConfigurationFiles)
{
    const fs::path none;
    const ConfigCase cases[] = {
        {"bank 7 only", "twilbankrom07='bank7'\n", [](const fs::path& d) { put_image(d / "bank7.rom", 16384, 7); }, 1, {},
         [](const TwilighteBoard& b) {
             // The state of a board without a firmware line. Bank 7 follows from port A's 0x07
             // seen through DDRA's 0xA7, and both ends of the bank carry the image's seed.
             return b.rom_banks[7][0] == 7 && b.rom_banks[7][16383] == 7 && b.bank == 7 && b.twil_reg == 0x81 &&
                    b.ddra == 0xA7 && b.ora == 0x07 && b.ddrb == 0xC0 && b.orb == 0 && b.bank_reg == 0;
         }},
        {"a shorter image ends where the bank ends", "TWILBANKROM05 = 'small'\n",
         [](const fs::path& d) { put_image(d / "small.rom", 100, 5); }, 1, {},
         [](const TwilighteBoard& b) { return b.rom_banks[5][16284] == 5 && b.rom_banks[5][16383] == 5 && b.rom_banks[5][0] == 0; }},
        {"RAM images fill RAM banks", "twilbankram03='ram3'\n", [](const fs::path& d) { put_image(d / "ram3.rom", 16384, 3); },
         1, {}, [](const TwilighteBoard& b) { return b.ram_banks[3][0] == 3 && b.ram_banks[0][0] == 0; }},
        {"firmware 7 gives 3", "twilighte_firmware=7\n", nullptr, 1, {},
         [](const TwilighteBoard& b) { return b.firmware == 3 && b.twil_reg == 0x83; }},
        // The register is 0x81 OR the version, so version 2 reads back as 0x83.
        {"firmware $2 gives 2", "twilighte_firmware = $2\n", nullptr, 1, {},
         [](const TwilighteBoard& b) { return b.firmware == 2 && b.twil_reg == 0x83; }},
        {"firmware 0 gives 1", "Twilighte_Firmware\t=\t0\n", nullptr, 1, {}, [](const TwilighteBoard& b) { return b.firmware == 1 && b.twil_reg == 0x81; }},
        {"escapes in a name", "twilbankrom06='it\\'s\\\\x'\n", [](const fs::path& d) { put_image(d / "it's\\x.rom", 10, 6); },
         1, {}, [](const TwilighteBoard& b) { return b.rom_banks[6][16383] == 6; }},
        {"only the first line of a bank counts", "twilbankrom04='first'\ntwilbankrom04='second'\n",
         [](const fs::path& d) { put_image(d / "first.rom", 10, 1); }, 1, {},
         [](const TwilighteBoard& b) { return b.rom_banks[4][16383] == 1; }},
        {"garbage lines are passed over", "# a comment\n\x01\x02garbage\nnothing = 'x'\r\ntwilbankrom07='b'\r\n",
         [](const fs::path& d) { put_image(d / "b.rom", 16, 9); }, 1, {},
         [](const TwilighteBoard& b) { return b.rom_banks[7][16383] == 9; }},
        {"a bank line without a quoted name is reported", "twilbankrom07=bank7\n", nullptr, 1, {"line 1 is not understood"},
         nullptr},
        {"bank 32 does not exist", "twilbankrom32='x'\n", nullptr, 1, {"line 1 is not understood"}, nullptr},
        {"an image one byte too long", "twilbankrom07='big'\n", [](const fs::path& d) { put_image(d / "big.rom", 16385, 1); }, 0,
         {"exceeds 16384 bytes.", "Cannot load big"}, nullptr},
        {"a missing image", "twilbankrom02='gone'\n", nullptr, 0, {"Unable to open '", "gone.rom'", "Cannot load gone"}, nullptr},
        {"an image that is a directory", "twilbankrom02='d'\n", [](const fs::path& d) { fs::create_directory(d / "d.rom"); }, 0,
         {"Unable to read '", "Cannot load d"}, nullptr},
        {"an image above the board's directory", "twilbankrom02='../../up'\n",
         [](const fs::path& d) { put_image(d / ".." / ".." / "up.rom", 10, 1); }, 0, {"lies outside", "Cannot load ../../up"},
         nullptr},
        {"an absolute image name", "twilbankrom02='/etc/hostname'\n", nullptr, 0, {"lies outside", "Cannot load /etc/hostname"},
         nullptr},
        {"an image behind a link out", "twilbankrom02='link'\n",
         [](const fs::path& d) {
             // The target lies two levels up, outside the board's directory, while the configured
             // name "link" holds neither a slash nor "..". Checking the name's text alone would
             // let it through; the link has to be followed.
             put_image(d / ".." / ".." / "target.rom", 10, 1);
             fs::create_symlink(d / ".." / ".." / "target.rom", d / "link.rom");
         },
         0, {"lies outside", "Cannot load link"}, nullptr},
        {"a line longer than 1023 characters", nullptr, nullptr, 1, {"longer than 1023 characters"}, nullptr},
    };
    // A fresh Board per case, so that files, banks and boxes of one case cannot satisfy the next.
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        // The built line has 15 characters before the name, 1100 in it and a closing quote, 1116
        // in all against the limit of 1023. It is reported, yet the load still gives 1.
        b.config(c.cfg ? c.cfg : "twilbankrom07='" + std::string(1100, 'x') + "'\n");
        if (c.files) c.files(b.dir);
        EXPECT_EQ(b.load(), c.loads);
        for (const std::string& piece : c.messages) EXPECT_TRUE(b.said(piece)) << piece;
        // The message after << is evaluated just when the expectation fails, so front() is not
        // called on an empty list.
        if (c.messages.empty()) {
            EXPECT_TRUE(b.host.boxes.empty()) << b.host.boxes.front();
        }
        if (c.check) {
            EXPECT_TRUE(c.check(*b.b));
        }
    }
    // No config() call: the loader must report the absent file and return 0.
    Board missing;
    EXPECT_EQ(missing.load(), 0);
    EXPECT_TRUE(missing.said("twilighte.cfg not found\n"));
}

// Works on the register functions alone, without a machine. The order of the table matters: the
// ports are read through the masks set here before the later rows change those masks.
TEST(Twilighte, RegistersReadBack)
{
    TwilighteBoard b{};
    // The masks a loaded board starts with. They explain the first two rows: 0xFF written to a
    // port reads back as 0xFF & 0xC0 = 0xC0 and 0xFF & 0xA7 = 0xA7.
    b.ddra = 0xA7;
    b.ddrb = 0xC0;
    struct Case { uint16_t addr; uint8_t write, read; };
    const Case cases[] = {
        {0x0320, 0xFF, 0xC0},   // through DDRB
        {0x0321, 0xFF, 0xA7},   // through DDRA
        {0x0322, 0x0F, 0x0F},
        {0x0323, 0x03, 0x03},
        {0x0324, 0x55, 0x00},
        {0x032F, 0x55, 0x00},
        {0x0342, 0xA3, 0xA3},
        {0x0343, 0x02, 0x02},
    };
    for (const Case& c : cases) {
        twilighte_write_reg(&b, c.addr, c.write);
        EXPECT_EQ(twilighte_read_reg(&b, c.addr), c.read) << std::hex << c.addr;
    }
    // The bank follows port A through DDRA (now 0x03).
    twilighte_write_reg(&b, 0x0321, 0x06);
    // 0x06 & 0x03 = 2: the bit that DDRA masks out does not take part in the choice of bank.
    EXPECT_EQ(b.bank, 2);
}

// Checks which bank port A, the bank set and bit 0x20 of the board's register choose together, and
// whether a write reaches it. Each bank is marked in its first byte, so one read at offset 0 names
// it.
TEST(Twilighte, BankSelection)
{
    // The pointer is owned by the unique_ptr on the next line; the raw one serves the calls below.
    TwilighteBoard* b = new TwilighteBoard{};
    std::unique_ptr<TwilighteBoard> own(b);
    // ROM bank n is marked 0x80 + n and RAM bank n is marked n. With 32 banks these run from 0x80
    // to 0x9F and from 0 to 0x1F, so a mark tells both kind and number.
    for (int n = 0; n < TWIL_BANKS; ++n) {
        b->rom_banks[n][0] = uint8_t(0x80 + n);
        b->ram_banks[n][0] = uint8_t(n);
    }
    // Without this mask the zeroed DDRA would hide port A and each case would select bank 0.
    b->ddra = 0xA7;
    struct Case { uint8_t port_a, bank_reg, twil_reg; uint8_t read; bool writes; };
    // For port A values 1 to 4, set 0 gives the value itself and a higher set s gives value + 4s +
    // 4: value 4 in set 3 is 4 + 12 + 4 = 20. The wrapping row gives 805 % 32 = 5.
    const Case cases[] = {
        {0x00, 0, 0x00, 0x00, true},    // bank 0: the overlay RAM
        {0x01, 0, 0x00, 0x81, false},   // EEPROM bank 1
        {0x01, 0, 0x20, 0x01, true},    // SRAM bank 1
        {0x01, 2, 0x20, 13, true},      // 1 + 4 x 2 + 4
        {0x04, 3, 0x00, 0x80 + 20, false},
        {0x05, 3, 0x20, 0x85, false},   // 5-7: always ROM
        {0x07, 0, 0x20, 0x87, false},
        {0x01, 200, 0x20, uint8_t((1 + 800 + 4) % 32), true},   // a bank set past the 32 banks wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "port A " << int(c.port_a) << " set " << int(c.bank_reg));
        // All three registers are written for each case, so nothing of the previous selection
        // remains.
        twilighte_write_reg(b, 0x0321, c.port_a);
        twilighte_write_reg(b, 0x0343, c.bank_reg);
        twilighte_write_reg(b, 0x0342, c.twil_reg);
        EXPECT_EQ(twilighte_read(b, 0), c.read);
        // 0x5A is none of the marks, so reading it back proves that the write landed in the bank
        // shown.
        twilighte_write(b, 0, 0x5A);
        EXPECT_EQ(twilighte_read(b, 0) == 0x5A, c.writes);
        // Puts the mark back in a writable bank, so that another row selecting it would still find
        // it; a ROM bank ignores this write too.
        twilighte_write(b, 0, c.read);
    }
}

// An Atmos set up with the board fitted: the working directory holds the configuration.
struct BoardMachine {
    TempDir tmp;
    std::unique_ptr<Machine> m{new Machine{}};
    TestHost host;
    // Read by the member initialiser, before the constructor's body changes the directory.
    fs::path old_cwd = fs::current_path();

    BoardMachine()
    {
        // The board's files are looked up relative to the working directory, so that moves to the
        // temporary one. It must stay there until init() has run.
        fs::create_directories(fs::path(tmp.path) / "plugins" / "twilighte_board");
        fs::current_path(tmp.path);
        startup_defaults(m.get());
        host.install(m.get());
        // The system ROM itself: every byte $EA, which the board's banks must hide.
        put_image(fs::path(tmp.path) / "sys.rom", 16384, 0xEA);
        // The path has no ".rom" although the file is sys.rom: the option holds the name without
        // its extension. It is set after startup_defaults so that the defaults cannot replace it.
        std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/sys", tmp.path.c_str());
    }
    // Shuts down a machine whose memory was set up, then leaves the temporary directory before
    // tmp, destroyed after this body, removes it.
    ~BoardMachine()
    {
        if (m->mem) machine_shutdown(m.get());
        ula_free(m.get());
        fs::current_path(old_cwd);
    }
    // Tests write the configuration and images first, since machine_init reads them. A board that
    // fails to load does not make this false; the tests below look at twilighte_enabled for that.
    bool init()
    {
        m->twilighte_enabled = 1;
        return ula_init(m.get()) && machine_init(m.get(), MACH_ATMOS, 1);
    }
    // Goes through the processor's own read function, so the registers and the memory map act as
    // they do for a running program.
    uint8_t rd(uint16_t a) { return m->cpu.read(&m->cpu, a); }
    void wr(uint16_t a, uint8_t v) { m->cpu.write(&m->cpu, a, v); }
};

TEST(Twilighte, BanksThroughTheMemoryMap)
{
    BoardMachine bm;
    const fs::path d = fs::path(bm.tmp.path) / "plugins" / "twilighte_board";
    // Seeds 0x70, 0x10 and 0xD0 tell the three banks apart in the reads below.
    std::ofstream(d / "twilighte.cfg") << "twilighte_firmware=2\ntwilbankrom07='b7'\ntwilbankrom01='b1'\ntwilbankram13='r13'\n";
    put_image(d / "b7.rom", 16384, 0x70);
    put_image(d / "b1.rom", 16384, 0x10);
    put_image(d / "r13.rom", 16384, 0xD0);
    ASSERT_TRUE(bm.init()) << (bm.host.boxes.empty() ? "" : bm.host.boxes.front());
    ASSERT_TRUE(bm.m->twilighte);
    // init() asks for the board alone; the CH376 has to come with it.
    EXPECT_TRUE(bm.m->ch376_enabled);
    ASSERT_TRUE(bm.m->ch376);
    EXPECT_EQ(bm.rd(0xC000), 0x70);
    EXPECT_EQ(bm.rd(0xFFFF), 0x70);
    EXPECT_EQ(bm.rd(0x0342), 0x83);
    // Bank 1, EEPROM: writes leave it alone but reach the RAM beneath.
    bm.wr(0x0321, 0x01);
    EXPECT_EQ(bm.rd(0x0321), 0x01);
    EXPECT_EQ(bm.rd(0xC000), 0x10);
    bm.wr(0xC000, 0x33);
    EXPECT_EQ(bm.rd(0xC000), 0x10);
    // This byte is needed again below, where the ROM is disabled and the RAM beneath comes into
    // view.
    EXPECT_EQ(bm.m->mem[0xC000], 0x33);
    // Bank set 2, SRAM: RAM bank 13 from its image, written through.
    bm.wr(0x0343, 2);
    bm.wr(0x0342, 0x20 | 0x82);
    // Port A is still 1, so set 2 gives bank 1 + 8 + 4 = 13, and 0x20 picks RAM. Offset 1 of its
    // image is 0xD0 + 1 = 0xD1.
    EXPECT_EQ(bm.rd(0xC001), 0xD1);
    bm.wr(0xC001, 0x44);
    EXPECT_EQ(bm.rd(0xC001), 0x44);
    // Bank 0: the overlay RAM, cleared at set-up.
    bm.wr(0x0321, 0x00);
    EXPECT_EQ(bm.rd(0xC002), 0x00);
    // ROM disabled: the machine's own RAM shows.
    bm.m->romdis = 1;
    // romdis was changed as a plain field, so the map has to be brought up to date by hand before
    // the next read.
    mem_map_refresh(bm.m.get());
    EXPECT_EQ(bm.rd(0xC000), 0x33);
    // The board's addresses are not the VIA's; the CH376 answers at $0341.
    EXPECT_EQ(bm.rd(0x0325), 0x00);
    EXPECT_EQ(bm.rd(0x0341), 0x00);
}

// A snapshot of a machine with the board fitted: its registers and RAM banks come back in a
// machine whose settings fit the board too, and $C000-$FFFF shows the same.
TEST(Twilighte, ASnapshotWithTheBoardResumesExactly)
{
    // Both machines need the same configuration and images, each in its own temporary directory.
    // It must run before another BoardMachine is constructed, because that moves the working
    // directory.
    auto make = [](BoardMachine& bm) {
        const fs::path d = fs::path(bm.tmp.path) / "plugins" / "twilighte_board";
        std::ofstream(d / "twilighte.cfg") << "twilighte_firmware=2\ntwilbankrom07='b7'\ntwilbankram13='r13'\n";
        put_image(d / "b7.rom", 16384, 0x70);
        put_image(d / "r13.rom", 16384, 0xD0);
        return bm.init();
    };
    BoardMachine a;
    ASSERT_TRUE(make(a)) << (a.host.boxes.empty() ? "" : a.host.boxes.front());
    a.wr(0x0343, 2);
    a.wr(0x0342, 0x20 | 0x82);
    // Port A still selects 7, which is ROM whatever the set, so this byte goes to the machine's
    // RAM beneath the bank.
    a.wr(0xC001, 0x44);
    a.wr(0x0321, 0x05);
    std::vector<uint8_t> file;
    snapshot_encode(a.m.get(), &file);

    // Its constructor moves the working directory on from a's. Destruction in reverse order walks
    // back through directories that still exist.
    BoardMachine b;
    ASSERT_TRUE(make(b));
    // Before loading, b still shows bank 7, whose byte at offset 1 is 0x71.
    EXPECT_NE(b.rd(0xC001), 0x44);
    std::string error;
    ASSERT_TRUE(snapshot_load_bytes(b.m.get(), file.data(), file.size(), SNAP_LOAD_FILE, &error)) << error;
    ASSERT_TRUE(b.m->twilighte);
    const TwilighteBoard& x = *a.m->twilighte;
    const TwilighteBoard& y = *b.m->twilighte;
    // Compares the raw bytes from the start of the board up to firmware. A field placed before
    // firmware joins this comparison; firmware and what follows it are left out.
    EXPECT_EQ(std::memcmp(&x, &y, size_t(reinterpret_cast<const char*>(&x.firmware) - reinterpret_cast<const char*>(&x))), 0)
        << "the board's saved section";
    for (uint16_t addr : {0xC000, 0xC001, 0xFFFF, 0x0321, 0x0342, 0x0343}) EXPECT_EQ(b.rd(addr), a.rd(addr)) << std::hex << addr;

    // A file made without the board loads into a machine with one, and leaves its RAM alone.
    BoardMachine c;
    // init() would switch the board on, so the two set-up calls are made directly here.
    c.m->twilighte_enabled = 0;
    ASSERT_TRUE(ula_init(c.m.get()) && machine_init(c.m.get(), MACH_ATMOS, 1));
    std::vector<uint8_t> plain;
    snapshot_encode(c.m.get(), &plain);
    ASSERT_TRUE(snapshot_load_bytes(b.m.get(), plain.data(), plain.size(), SNAP_LOAD_FILE, &error)) << error;
}

TEST(Twilighte, ABoardThatCannotLoadIsDropped)
{
    BoardMachine bm;
    const fs::path d = fs::path(bm.tmp.path) / "plugins" / "twilighte_board";
    std::ofstream(d / "twilighte.cfg") << "twilbankrom07='b7'\n";
    // One byte more than a bank holds.
    put_image(d / "b7.rom", 16385, 0x70);
    // Losing the board must not stop the machine: set-up still succeeds and goes on without it.
    ASSERT_TRUE(bm.init());
    EXPECT_FALSE(bm.m->twilighte_enabled);
    EXPECT_FALSE(bm.m->twilighte);
    EXPECT_FALSE(bm.m->ch376_enabled);
    EXPECT_EQ(bm.rd(0xC000), 0xEA);   // the system ROM
    // Stops the test here if there are fewer boxes, since the next lines index them. The reason
    // comes first, then the image's name.
    ASSERT_GE(bm.host.boxes.size(), 2u);
    EXPECT_EQ(bm.host.boxes[0], "ROM 'plugins/twilighte_board/b7.rom' exceeds 16384 bytes.\n");
    EXPECT_EQ(bm.host.boxes[1], "Cannot load b7");
}

TEST(Twilighte, AMissingConfigurationDropsTheBoard)
{
    BoardMachine bm;
    ASSERT_TRUE(bm.init());
    EXPECT_FALSE(bm.m->twilighte_enabled);
    ASSERT_FALSE(bm.host.boxes.empty());
    EXPECT_EQ(bm.host.boxes[0], "plugins/twilighte_board/twilighte.cfg not found\n");
    // Byte 0 of sys.rom is its seed 0xEA, so the system ROM shows where a bank would have been.
    EXPECT_EQ(bm.rd(0xC000), 0xEA);
}

} // namespace
