// The keyboard: host layouts, user mappings, mapping files, the typed-text trap and the
// on-screen keyboard.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include "core/machine.h"

namespace {

// The keyboard's message hooks are plain function pointers with no user data, so what they report
// is collected in globals. These outlive each fixture, which is why SetUp clears them; a test may
// call back() on them once a message is expected.
std::vector<std::string> g_status, g_notice;
int g_sense_calls;

void on_status(Machine*, const char* t) { g_status.push_back(t); }
void on_notice(Machine*, const char* t) { g_notice.push_back(t); }
void on_sense(Machine*) { g_sense_calls++; }

// Memory here is one flat 64 KB array with no ROM overlay or banking. Addresses that hold ROM on
// the real machine are ordinary bytes, so a test can plant opcodes there, and rom_active and
// tele_bank matter to the trap's decision alone.
uint8_t mem_read(Cpu6502* c, uint16_t a) { return c->machine->mem[a]; }
void mem_write(Cpu6502* c, uint16_t a, uint8_t v) { c->machine->mem[a] = v; }

using Pairs = std::vector<std::pair<int, int>>;

class KeyboardTest : public ::testing::Test {
protected:
    Machine m{};
    std::vector<uint8_t> ram = std::vector<uint8_t>(65536, 0);

    void SetUp() override {
        g_status.clear();
        g_notice.clear();
        g_sense_calls = 0;
        m.type = MACH_ATMOS;
        m.rom_active = 1;
        m.mem = ram.data();
        m.cpu.machine = &m;
        m.cpu.read = mem_read;
        m.cpu.write = mem_write;
        m.kbd.show_status = on_status;
        m.kbd.show_notice = on_notice;
        kbd_init(&m);
    }
    bool is_down(int row, int bit) const { return (m.kbd.key_matrix[row] >> bit) & 1; }
    int keys_down() const {
        int n = 0;
        for (uint8_t r : m.kbd.key_matrix) n += __builtin_popcount(r);
        return n;
    }
    Pairs mappings() const {
        Pairs p;
        for (int i = 0; i < m.kbd.user_map_count; i++)
            p.push_back({m.kbd.user_map_host[i], m.kbd.user_map_oric[i]});
        return p;
    }
    std::string temp_path(const char* name) const {
        return (std::filesystem::temp_directory_path() /
                (std::string("vm_kbd_") + std::to_string(getpid()) + "_" + name)).string();
    }
    uint32_t line_clock = 1000;
    // The machine's raster lines go on (host keys arriving meanwhile see that time).
    void later(uint32_t lines) {
        line_clock += lines;
        m.ula.raster_line = int(line_clock);
    }
    // A read of the sense line `lines` raster lines after the previous one.
    void read(int row, uint8_t columns, int sensing = 1, uint32_t lines = 1) {
        m.kbd.kbd_row = row;
        later(lines);
        ASSERT_EQ(kbd_line_clock(&m), line_clock);
        kbd_sense_read(&m, columns, sensing, line_clock);
    }
    // A keyboard scan as the ROM makes it: every row read with every column selected; then a
    // read well after it (where releases that waited on the scan take effect), and a quiet
    // time before whatever comes next.
    void scan() {
        const int row = m.kbd.kbd_row;
        for (int r = 0; r < 8; r++) read(r, 0x00);
        read(row, 0xFF, 1, KBD_SCAN_HOLD_LINES);
        later(KBD_PASS_GAP_LINES);
    }
    // A click on key `key` of the machine's keyboard image, pressed or released, and a scan.
    void click(int key, VkbdEventKind kind) {
        const VKey& v = VKBD_KEYS[vkbd_image(m.type)][key];
        vkbd_mouse(&m, VkbdEvent{kind, 1, v.x + v.w / 2, VKBD_IMAGE_Y + v.y + v.h / 2, 0});
        scan();
    }
    // Put the CPU at `pc` as a prestep would, with flags the trap must change.
    void at(uint16_t pc) {
        m.cpu.pc = m.cpu.next_pc = pc;
        m.cpu.opcode = ram[pc];
        m.cpu.flag_n = 0;
        m.cpu.flag_z = 1;
    }
};

// --- Layouts ------------------------------------------------------------------------------

struct KeyCase { int layout; SDL_Keycode code; int row, bit; };   // row -1: no key

// The layouts differ in where a host code lands: SDLK_a reaches row 6, bit 5 in QWERTY but row 1,
// bit 6 in AZERTY, which is where QWERTY puts SDLK_q. Modifiers keep their place in the layouts
// listed for them.
constexpr KeyCase KEY_CASES[] = {
    {KBD_QWERTY, SDLK_a, 6, 5},      {KBD_QWERTY, SDLK_q, 1, 6},       {KBD_QWERTY, SDLK_z, 2, 5},
    {KBD_QWERTY, SDLK_7, 0, 0},      {KBD_QWERTY, SDLK_EQUALS, 7, 7},  {KBD_QWERTY, SDLK_RETURN, 7, 5},
    {KBD_QWERTY, SDLK_LSHIFT, 4, 4}, {KBD_QWERTY, SDLK_RSHIFT, 7, 4},  {KBD_QWERTY, SDLK_LCTRL, 2, 4},
    {KBD_QWERTY, SDLK_RCTRL, 0, 4},  {KBD_QWERTY, SDLK_LALT, 5, 4},    {KBD_QWERTY, SDLK_RALT, 6, 4},
    {KBD_QWERTY, SDLK_UP, 4, 3},     {KBD_QWERTY, SDLK_RIGHT, 4, 7},   {KBD_QWERTY, SDLK_HASH, 3, 4},
    {KBD_QWERTY, '<', 3, 6},         {KBD_QWERTY, SDLK_F1, -1, 0},     {KBD_QWERTY, '~', -1, 0},
    {KBD_AZERTY, SDLK_a, 1, 6},      {KBD_AZERTY, SDLK_q, 6, 5},       {KBD_AZERTY, SDLK_z, 6, 7},
    {KBD_AZERTY, SDLK_w, 2, 5},      {KBD_AZERTY, SDLK_m, 2, 0},       {KBD_AZERTY, SDLK_LSHIFT, 4, 4},
    {KBD_QWERTZ, SDLK_y, 2, 5},      {KBD_QWERTZ, SDLK_z, 6, 0},       {KBD_QWERTZ, SDLK_a, 6, 5},
    {KBD_QWERTZ, SDLK_LCTRL, 2, 4},
};

TEST_F(KeyboardTest, HostKeysReachTheirMatrixPositionInEachLayout) {
    // The matrix is not reset between cases, so each one has to end with no key down or the count
    // in the next would be off.
    for (const KeyCase& c : KEY_CASES) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " key " << c.code);
        m.kbd.kbd_layout = c.layout;
        kbd_host_key(&m, c.code, 1);
        if (c.row < 0) {
            EXPECT_EQ(keys_down(), 0);
            continue;
        }
        EXPECT_EQ(keys_down(), 1);
        EXPECT_TRUE(is_down(c.row, c.bit));
        // Without this scan the release below would be held back and the key would still count as
        // down.
        scan();
        kbd_host_key(&m, c.code, 0);
        EXPECT_EQ(keys_down(), 0);
    }
}

TEST_F(KeyboardTest, UserMappingReplacesTheHostCode) {
    kbd_add_mapping(&m, SDLK_k, SDLK_q);
    kbd_add_mapping(&m, SDLK_F5, '~');          // not in the layout: the key does nothing
    kbd_add_mapping(&m, '<', SDLK_a);           // "<" is always the backslash key
    kbd_host_key(&m, SDLK_k, 1);
    EXPECT_TRUE(is_down(1, 6));
    EXPECT_FALSE(is_down(3, 0));
    scan();
    // The release goes through the same mapping as the press: letting go of k must lift the Q
    // position, or the count two lines further down would not be zero.
    kbd_host_key(&m, SDLK_k, 0);
    kbd_host_key(&m, SDLK_F5, 1);
    EXPECT_EQ(keys_down(), 0);
    kbd_host_key(&m, '<', 1);
    EXPECT_TRUE(is_down(3, 6));
    EXPECT_EQ(keys_down(), 1);

    kbd_add_mapping(&m, SDLK_k, SDLK_w);        // a known host code is replaced, not added
    // The replaced pair keeps its slot: k is still first, now with w as its target.
    EXPECT_EQ(mappings(), (Pairs{{SDLK_k, SDLK_w}, {SDLK_F5, '~'}, {'<', SDLK_a}}));
    kbd_reset_mapping(&m);
    EXPECT_EQ(m.kbd.user_map_count, 0);
}

TEST_F(KeyboardTest, MappingTableHolds65Pairs) {
    // Host codes from 1000 upwards are all different, so each call takes a new slot until the
    // table is full and the next new code is refused with 0.
    for (int i = 0; i < KBD_MAX_USER_MAPS; i++) EXPECT_EQ(kbd_add_mapping(&m, 1000 + i, SDLK_a), 1);
    EXPECT_EQ(kbd_add_mapping(&m, 5000, SDLK_a), 0);
    EXPECT_EQ(m.kbd.user_map_count, KBD_MAX_USER_MAPS);
    EXPECT_EQ(kbd_add_mapping(&m, 1000, SDLK_b), 1);    // replacing still works when full
    EXPECT_EQ(m.kbd.user_map_oric[0], SDLK_b);
}

TEST_F(KeyboardTest, SenseRecomputedWhenAKeyOfTheSelectedRowChanges) {
    kbd_host_key(&m, SDLK_a, 1);                // no callback installed: nothing to call
    scan();
    kbd_host_key(&m, SDLK_a, 0);
    kbd_host_key(&m, SDLK_q, 1);                // row 1
    scan();
    m.kbd.sense_changed = on_sense;
    m.kbd.kbd_row = 6;
    kbd_host_key(&m, SDLK_q, 0);
    EXPECT_EQ(g_sense_calls, 0);
    kbd_host_key(&m, SDLK_a, 1);                // row 6, column 5
    EXPECT_EQ(g_sense_calls, 1);
    EXPECT_EQ(kbd_sense_bit(m.kbd, 0xFF), 0);
    EXPECT_EQ(kbd_sense_bit(m.kbd, uint8_t(~0x20)), 0x08);
    scan();
    g_sense_calls = 0;
    kbd_host_key(&m, SDLK_a, 0);
    EXPECT_EQ(g_sense_calls, 1);
    EXPECT_EQ(kbd_sense_bit(m.kbd, uint8_t(~0x20)), 0);
}

// A release that comes before the ROM has scanned the key waits for that scan, and then for
// KBD_SCAN_HOLD_LINES more lines (so does a release just after the scan). Only a read of the
// key's row with the key's column selected is a scan of the key.
TEST_F(KeyboardTest, ShortPressIsHeldUntilItsKeyIsScanned) {
    struct Read { int row; uint8_t columns; int sensing; };
    constexpr Read COLUMN_ALONE{6, uint8_t(~0x20), 1}, ALL_COLUMNS{6, 0x00, 1};
    constexpr Read OTHER_COLUMN{6, uint8_t(~0x10), 1}, OTHER_ROW{5, 0x00, 1}, NOT_SENSING{6, 0x00, 0};
    struct Case {
        const char* name;
        std::vector<Read> reads;   // between the press and the release
        bool scanned;              // the key ('A': row 6, column 5) was scanned by them
    } cases[] = {
        {"no read at all", {}, false},
        {"scanned with its column alone", {COLUMN_ALONE}, true},
        {"scanned with every column", {ALL_COLUMNS}, true},
        {"scanned, then reads of other keys", {ALL_COLUMNS, OTHER_COLUMN, OTHER_ROW, NOT_SENSING}, true},
        {"only reads of other keys", {OTHER_COLUMN, OTHER_ROW, NOT_SENSING, OTHER_COLUMN}, false},
    };
    for (const Case& c : cases) {
        kbd_init(&m);
        m.kbd.sense_changed = on_sense;
        kbd_host_key(&m, SDLK_a, 1);
        for (const Read& r : c.reads) read(r.row, r.columns, r.sensing);
        kbd_host_key(&m, SDLK_a, 0);
        EXPECT_TRUE(is_down(6, 5)) << c.name << ": the release waits";
        read(0, 0x00, 1, KBD_SCAN_HOLD_LINES * 4);
        EXPECT_EQ(is_down(6, 5), !c.scanned) << c.name << ": long after the scan, the next read lets go";
        if (!c.scanned) {
            read(6, uint8_t(~0x20), 1, KBD_SCAN_HOLD_LINES * 4);
            EXPECT_TRUE(is_down(6, 5)) << c.name << ": the scanning read sees it";
            read(0, 0xFF, 1, KBD_SCAN_HOLD_LINES - 1);
            EXPECT_TRUE(is_down(6, 5)) << c.name << ": still held just before the end of the hold";
            read(0, 0xFF, 1, 1);
            EXPECT_FALSE(is_down(6, 5)) << c.name << ": up at the end of the hold";
        }
    }
    // Pressed, released and pressed again before any scan: each state waits for a scan that
    // sees the one before it, so the ROM sees the key twice.
    kbd_init(&m);
    kbd_host_key(&m, SDLK_a, 1);
    kbd_host_key(&m, SDLK_a, 0);
    kbd_host_key(&m, SDLK_a, 1);
    EXPECT_TRUE(is_down(6, 5));
    scan();
    EXPECT_FALSE(is_down(6, 5)) << "seen down: the release goes in after the hold";
    read(6, 0x00, 1, KBD_PASS_GAP_LINES);
    EXPECT_FALSE(is_down(6, 5)) << "seen up by this read";
    read(6, 0x00, 1, KBD_SCAN_HOLD_LINES);
    EXPECT_TRUE(is_down(6, 5)) << "down again at the next pass";
    scan();
    kbd_host_key(&m, SDLK_a, 0);
    EXPECT_FALSE(is_down(6, 5));
    // Losing the focus lets everything go, waiting releases too.
    kbd_host_key(&m, SDLK_q, 1);
    kbd_host_key(&m, SDLK_q, 0);
    kbd_host_key(&m, SDLK_LSHIFT, 1);
    kbd_release_all(&m);
    EXPECT_EQ(keys_down(), 0);
    scan();
    EXPECT_EQ(keys_down(), 0);
}

// The rules the key-event queue keeps, step by step: what the matrix holds after each host
// event or read. Shift and ';' come together from the host (xdotool sends them back to back).
TEST_F(KeyboardTest, KeyEventsWaitForTheScanThatSeesTheOneBefore) {
    const auto shift = [&] { return is_down(4, 4); };
    const auto semi = [&] { return is_down(3, 2); };
    const auto k = [&] { return is_down(3, 0); };
    read(0, 0x00);                                  // a pass is under way
    kbd_host_key(&m, SDLK_LSHIFT, 1);
    kbd_host_key(&m, SDLK_SEMICOLON, 1);
    EXPECT_FALSE(shift() || semi()) << "presses wait for the end of the pass";
    read(1, 0x00, 1, KBD_PASS_GAP_LINES);
    EXPECT_TRUE(shift() && semi()) << "and go in together at the next one";
    kbd_host_key(&m, SDLK_LSHIFT, 0);               // let go of Shift before the key
    kbd_host_key(&m, SDLK_SEMICOLON, 0);
    kbd_host_key(&m, SDLK_k, 1);
    read(4, 0x00, 1, KBD_PASS_GAP_LINES);           // Shift is seen
    EXPECT_TRUE(shift() && semi());
    read(4, 0x00, 1, KBD_SCAN_HOLD_LINES);
    EXPECT_TRUE(shift()) << "Shift stays down until the key it shifts is seen";
    read(3, uint8_t(~0x04), 1, 1);                  // ';' alone is seen
    EXPECT_TRUE(shift() && semi());
    read(3, 0xFF, 1, KBD_SCAN_HOLD_LINES);
    EXPECT_FALSE(shift() || semi()) << "both let go once ';' has been held";
    EXPECT_TRUE(k()) << "and the next key goes in with its release, at the start of a pass";
    // A key the program never reads counts as seen after some passes, so the next may go.
    kbd_host_key(&m, SDLK_k, 0);
    kbd_host_key(&m, SDLK_a, 1);
    for (uint32_t pass = 0; pass < KBD_UNSEEN_PASSES; pass++) {
        EXPECT_TRUE(k()) << pass;
        read(6, 0x00, 1, KBD_PASS_GAP_LINES);
    }
    EXPECT_FALSE(k());
    EXPECT_TRUE(is_down(6, 5));
    // The PC's Delete key is the Oric's DEL, as Backspace is, unless the user mapped it.
    kbd_host_key(&m, SDLK_a, 0);
    scan();
    scan();
    kbd_host_key(&m, SDLK_DELETE, 1);
    EXPECT_TRUE(is_down(5, 5));
    scan();
    kbd_host_key(&m, SDLK_DELETE, 0);
    scan();
    EXPECT_EQ(keys_down(), 0);
    kbd_add_mapping(&m, SDLK_DELETE, SDLK_q);
    kbd_host_key(&m, SDLK_DELETE, 1);
    EXPECT_TRUE(is_down(1, 6));
    EXPECT_FALSE(is_down(5, 5));
}

// A matrix set from outside (a snapshot loaded): taken as it stands, and a host release still
// lets go of a key it holds.
TEST_F(KeyboardTest, MatrixSetFromOutsideIsTakenAsItStands) {
    kbd_host_key(&m, SDLK_q, 1);                    // the machine before: Q down, its release waiting
    kbd_host_key(&m, SDLK_q, 0);
    const uint8_t loaded[8] = {0, 0, 0, 0, 0, 0, 0x20, 0};   // 'A' down
    std::memcpy(m.kbd.key_matrix, loaded, sizeof loaded);
    kbd_events_drop(m.kbd);
    EXPECT_FALSE(kbd_events_pending(m.kbd));
    EXPECT_EQ(keys_down(), 1);
    kbd_host_key(&m, SDLK_a, 0);
    EXPECT_EQ(keys_down(), 0);
    m.kbd.key_matrix[1] = 0x40;                     // 'Q' down, the queue not told
    kbd_host_key(&m, SDLK_q, 0);
    EXPECT_EQ(keys_down(), 0);
}

// A machine that does not read its keyboard for a queue's worth of events: the queue does not
// grow without end; what waits goes in at once and the key ends where the host left it.
TEST_F(KeyboardTest, FullEventQueueLetsEverythingIn) {
    for (int i = 0; i < KBD_EVENT_QUEUE; i++) kbd_host_key(&m, i % 2 ? SDLK_a : SDLK_q, 1 - (i / 2) % 2);
    EXPECT_LE(m.kbd.key_event_count, KBD_EVENT_QUEUE);
    kbd_host_key(&m, SDLK_RETURN, 1);
    kbd_host_key(&m, SDLK_RETURN, 0);
    scan();
    scan();
    EXPECT_EQ(keys_down(), 0);
    EXPECT_FALSE(kbd_events_pending(m.kbd));
}

// --- Mapping files ------------------------------------------------------------------------

TEST_F(KeyboardTest, MappingFileRoundTrip) {
    // The pairs cover a character key (k is 107), keys without a character, whose SDL codes are
    // the scancode with bit 30 set (left arrow: 1073741824 + 80 = 1073741904), and a negative and
    // a zero value.
    const Pairs want = {{SDLK_k, SDLK_q}, {SDLK_LEFT, SDLK_RSHIFT}, {-3, 0}};
    for (auto [h, o] : want) kbd_add_mapping(&m, h, o);
    std::string path = temp_path("round.kma");
    ASSERT_EQ(kma_save(&m, path.c_str()), 1);

    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Compared byte for byte: two comment lines, then one pair per line in table order.
    EXPECT_EQ(text.str(), "# SDL_key_symbol_for_host : SDL_key_symbol_for_oric\n"
                          "# see https://wiki.libsdl.org/SDL2/SDL_Keycode \n"
                          "107 : 113\n1073741904 : 1073742053\n-3 : 0\n");

    // Emptied first, so that the pairs found afterwards can only have come from the file.
    kbd_reset_mapping(&m);
    ASSERT_EQ(kma_load(&m, path.c_str()), 1);
    EXPECT_EQ(mappings(), want);
    EXPECT_EQ(g_status.back(), "Read 3 key mappings");
    EXPECT_TRUE(g_notice.empty());
    std::filesystem::remove(path);
}

struct KmaCase { const char* name; std::string text; Pairs want; };

TEST_F(KeyboardTest, MappingTextParsing) {
    // After 5000 blanks comes a valid-looking pair. Were the line cut into pieces at a buffer
    // limit, its tail would be taken for a line of its own and add 1 : 2; only 3 : 4 may remain.
    const std::string overlong = std::string(5000, ' ') + "1 : 2\n3 : 4\n";
    // Bad lines are dropped one by one and parsing goes on with the next. Numbers outside the
    // range of int are rejected, not wrapped or clamped, while INT_MIN and INT_MAX themselves are
    // accepted.
    const KmaCase cases[] = {
        {"comment and pair", "# c\n1 : 2\n", {{1, 2}}},
        {"blanks are optional, the rest of a line ignored", "97:113\n  98 :  119 tail\n",
         {{97, 113}, {98, 119}}},
        {"a repeated host code keeps its last mapping", "5 : 1\n6 : 1\n5 : 2\n", {{5, 2}, {6, 1}}},
        {"malformed lines", "x : 1\n1 2\n: 3\n1 :\n-\n#1 : 2\n1 : +\n", {}},
        {"numbers beyond an int", "99999999999 : 1\n1 : -99999999999\n-2147483648 : 2147483647\n",
         {{INT_MIN, INT_MAX}}},
        {"last line without a line end", "1 : 2\n3 : 4", {{1, 2}, {3, 4}}},
        {"cut inside a line", "1 : 2\n3 :", {{1, 2}}},
        {"carriage returns", "1 : 2\r\n3 : 4\r\n", {{1, 2}, {3, 4}}},
        {"binary bytes", std::string("\0\xff\x80 : 1\n7 : 8\n", 14), {{7, 8}}},
        {"an over-long line is skipped whole", overlong, {{3, 4}}},
        {"empty", "", {}},
    };
    for (const KmaCase& c : cases) {
        SCOPED_TRACE(c.name);
        kbd_add_mapping(&m, 999, 1);                // parsing starts from an empty table
        // The length is passed along, so a zero byte does not end the text. The binary case relies
        // on this: its 14 bytes begin with a zero, and the pair 7 : 8 behind it must still be
        // found.
        kma_parse(&m, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(mappings(), c.want);
    }
}

TEST_F(KeyboardTest, MappingFileKeepsAtMost65Pairs) {
    std::string text;
    // Hosts 0 to 64 fill the table and 65 to 69 find no room. That must not stop the parse: the
    // last line names host 0 again and still changes its target from 1 to 42.
    for (int i = 0; i < 70; i++) text += std::to_string(i) + " : " + std::to_string(i + 1) + "\n";
    text += "0 : 42\n";
    EXPECT_EQ(kma_parse(&m, reinterpret_cast<const uint8_t*>(text.data()), text.size()), 65);
    EXPECT_EQ(m.kbd.user_map_oric[0], 42);
    EXPECT_EQ(m.kbd.user_map_host[64], 64);
}

TEST_F(KeyboardTest, MappingFileErrors) {
    kbd_add_mapping(&m, 1, 2);
    // The directory in this path is never created, so the file can be opened neither for reading
    // nor for writing.
    std::string missing = temp_path("no_such_dir") + "/x.kma";
    EXPECT_EQ(kma_load(&m, missing.c_str()), 0);
    EXPECT_EQ(g_notice.back(), "Unable to read keyboard mapping file (1)");
    EXPECT_EQ(mappings(), (Pairs{{1, 2}}));        // a file that cannot be opened changes nothing

    EXPECT_EQ(kma_save(&m, missing.c_str()), 0);
    EXPECT_EQ(g_notice.back(), "Unable to create keyboard mapping file (1)");

    // A directory exists but gives no data, so it must produce the reading message and not the one
    // for a file that cannot be opened.
    std::string dir = temp_path("dir.kma");
    std::filesystem::create_directory(dir);
    EXPECT_EQ(kma_load(&m, dir.c_str()), 0);
    EXPECT_EQ(g_notice.back(), "Problem while reading from keyboard mapping file (2)");
    std::filesystem::remove(dir);

    // A device is never saved to, nor read from; a file far larger than any mapping is refused.
    if (std::filesystem::exists("/dev/full")) {
        kbd_add_mapping(&m, 1, 2);
        EXPECT_EQ(kma_save(&m, "/dev/full"), 0);
        EXPECT_EQ(g_notice.back(), "'/dev/full': is not a regular file");
    }
    // Sets the table to one known pair, which the check after the two refused loads must find
    // unchanged.
    kbd_reset_mapping(&m);
    kbd_add_mapping(&m, 1, 2);
    EXPECT_EQ(kma_load(&m, "/dev/zero"), 0);
    EXPECT_EQ(g_notice.back(), "Problem while reading from keyboard mapping file (2)");
    const std::string big = temp_path("big.kma");
    // Starts with a valid pair and is then extended with zero bytes to 2 MiB (2 << 20 = 2097152).
    // If any of it were parsed before the refusal, 10 : 20 would show up in the table.
    std::ofstream(big) << "10 : 20\n";
    std::filesystem::resize_file(big, 2u << 20);
    EXPECT_EQ(kma_load(&m, big.c_str()), 0);
    EXPECT_EQ(g_notice.back(), "'" + big + "': file too large");
    EXPECT_EQ(mappings(), (Pairs{{1, 2}}));        // refused files change nothing
}

TEST_F(KeyboardTest, AutoloadReadsTheNamedFile) {
    EXPECT_EQ(kbd_autoload(&m), 0);                 // none named
    std::string path = temp_path("auto.kma");
    std::ofstream(path) << "# x\n10 : 20\n";
    std::snprintf(m.kbd.autoload_keyboard_mapping, KBD_AUTOLOAD_PATH, "%s", path.c_str());
    EXPECT_EQ(kbd_autoload(&m), 1);
    EXPECT_EQ(mappings(), (Pairs{{10, 20}}));
    std::filesystem::remove(path);
}

// --- Typed-text queue ---------------------------------------------------------------------

TEST_F(KeyboardTest, QueueTypesOneCharacterPerVisitOfTheKeyRoutine) {
    // The trap does not run these instructions. It moves the CPU to the exit address and loads the
    // opcode found there, so the byte at 0xEB88 is what the check on m.cpu.opcode compares with.
    ram[0xEB78] = 0xAD;                             // LDA $02DF
    ram[0xEB88] = 0x60;                             // RTS
    ASSERT_EQ(key_queue_append(&m, "PRINT 6*7\n"), 1);
    // The line feed that was queued is delivered as a carriage return, the code of the Oric's
    // RETURN key.
    for (char want : std::string("PRINT 6*7\r")) {
        SCOPED_TRACE(want);
        at(0xC5F8);                                 // elsewhere: nothing happens
        m.cpu.a = 0x11;
        EXPECT_EQ(kbd_queue_trap(&m), 0);
        EXPECT_EQ(m.cpu.a, 0x11);

        at(0xEB78);
        // Refilled on each round, so the zero found below proves that this visit cleared the
        // latch.
        ram[0x02DF] = 0x55;
        EXPECT_EQ(kbd_queue_trap(&m), 1);
        EXPECT_EQ(m.cpu.a, uint8_t(want));
        EXPECT_EQ(m.cpu.next_pc, 0xEB88);
        EXPECT_EQ(m.cpu.pc, 0xEB88);
        EXPECT_EQ(m.cpu.opcode, 0x60);
        // N is set although a character such as 'P' (0x50) has bit 7 clear: the flag stands for
        // the key-ready bit the ROM would have loaded from $02DF, not for the value left in A.
        EXPECT_EQ(m.cpu.flag_n, 1);                 // the caller's BPL sees a key
        EXPECT_EQ(m.cpu.flag_z, 0);
        EXPECT_EQ(ram[0x02DF], 0);
    }
    EXPECT_FALSE(key_queue_pending(m.kbd));
    // Once the last character is taken the length goes back to 0, not just the read position up to
    // it. An empty queue then leaves the CPU where it was.
    EXPECT_EQ(m.kbd.key_queue_len, 0);
    at(0xEB78);
    EXPECT_EQ(kbd_queue_trap(&m), 0);
    EXPECT_EQ(m.cpu.next_pc, 0xEB78);
}

// The exit is looked at only when taken is 1, so refused cases leave it 0. tele_bank defaults to
// 7, and only the two Telestrat rows that map another bank override it.
struct TrapCase { const char* name; MachineType type; int rom_active; uint8_t irq; uint16_t pending;
                  uint16_t pc; int taken; uint16_t exit; uint8_t tele_bank = 7; };

TEST_F(KeyboardTest, TrapConditions) {
    // An entry address counts only if the machine type and the mapped ROM or bank match it, as
    // other code may live at the same address. The trap also stands back when an interrupt is due.
    const TrapCase cases[] = {
        {"Oric-1", MACH_ORIC1, 1, 0, 0, 0xE905, 1, 0xE915},
        {"Oric-1 16K", MACH_ORIC1_16K, 1, 0, 0, 0xE905, 1, 0xE915},
        {"Pravetz 8D", MACH_PRAVETZ, 1, 0, 0, 0xEB78, 1, 0xEB88},
        {"Atmos", MACH_ATMOS, 1, 0, 0, 0xEB78, 1, 0xEB88},
        {"Telestrat, Telemon's XRDW0 in bank 7", MACH_TELESTRAT, 1, 0, 0, 0xC806, 1, 0xC81A},
        {"Telestrat at the Atmos entry", MACH_TELESTRAT, 1, 0, 0, 0xEB78, 0, 0},
        {"Telestrat, Hyper-BASIC's bank 6 mapped", MACH_TELESTRAT, 1, 0, 0, 0xC806, 0, 0, 6},
        {"Telestrat, RAM bank 0 mapped", MACH_TELESTRAT, 0, 0, 0, 0xC806, 0, 0, 0},
        {"Oric-1 at the Atmos entry", MACH_ORIC1, 1, 0, 0, 0xEB78, 0, 0},
        {"Atmos at the Oric-1 entry", MACH_ATMOS, 1, 0, 0, 0xE905, 0, 0},
        {"IRQ pending", MACH_ATMOS, 1, 0x01, 0, 0xEB78, 0, 0},
        {"NMI taken by the prestep", MACH_ATMOS, 1, 0, 2, 0xEB78, 0, 0},
        {"ROM not mapped", MACH_ATMOS, 0, 0, 0, 0xEB78, 0, 0},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the queue first, since a refused case leaves its character in it.
        kbd_init(&m);
        m.type = c.type;
        m.rom_active = c.rom_active;
        m.tele_bank = c.tele_bank;
        m.cpu.irq_lines = c.irq;
        m.cpu.pending_int = c.pending;
        key_queue_append(&m, "A");
        at(c.pc);
        m.cpu.a = 0;
        EXPECT_EQ(kbd_queue_trap(&m), c.taken);
        EXPECT_EQ(m.cpu.a, c.taken ? 'A' : 0);
        EXPECT_EQ(m.cpu.next_pc, c.taken ? c.exit : c.pc);
        EXPECT_EQ(key_queue_pending(m.kbd), !c.taken);
    }
}

// Telemon's XRDW0 leaves through SEC / RTS with the flags of its LDA of the character: a key
// from the interrupt-fed buffer, with nothing written to the Atmos's latch address.
TEST_F(KeyboardTest, TelestratTrapReturnsThroughXrdw0sExit) {
    m.type = MACH_TELESTRAT;
    m.tele_bank = 7;
    ram[0xC81A] = 0x38;                             // SEC
    ram[0x02DF] = 0x55;
    ASSERT_EQ(key_queue_append(&m, "7\n"), 1);
    // Both characters have bit 7 clear and are not zero ('7' is 0x37, return is 0x0D), so N and Z
    // must both be 0 here, where the Atmos exit has N set. at() set Z beforehand, so a flag left
    // untouched would be noticed.
    for (char want : std::string("7\r")) {
        at(0xC806);
        ASSERT_EQ(kbd_queue_trap(&m), 1);
        EXPECT_EQ(m.cpu.a, uint8_t(want));
        EXPECT_EQ(m.cpu.pc, 0xC81A);
        EXPECT_EQ(m.cpu.opcode, 0x38);
        EXPECT_EQ(m.cpu.flag_n, 0);
        EXPECT_EQ(m.cpu.flag_z, 0);
    }
    EXPECT_EQ(ram[0x02DF], 0x55);
}

TEST_F(KeyboardTest, QueueBound) {
    // With one place left, two characters are refused and the length stays as it was; no part of
    // the text is queued.
    std::string full(KBD_QUEUE_SIZE - 1, 'A');
    ASSERT_EQ(key_queue_append(&m, full.c_str()), 1);
    EXPECT_EQ(key_queue_append(&m, "BC"), 0);       // all or nothing
    EXPECT_EQ(g_status.back(), "Too much text to type");
    EXPECT_EQ(m.kbd.key_queue_len, KBD_QUEUE_SIZE - 1);
    EXPECT_EQ(key_queue_append(&m, "B"), 1);        // exactly full
    for (int i = 0; i < 2; i++) {                   // two characters typed make room for two
        at(0xEB78);
        ASSERT_EQ(kbd_queue_trap(&m), 1);
    }
    // Two characters were taken, leaving KBD_QUEUE_SIZE - 2 waiting: three more would be one too
    // many, two fit exactly. The limit applies to the characters still waiting, so the room of
    // those already typed is used again.
    EXPECT_EQ(key_queue_append(&m, "CDE"), 0);
    EXPECT_EQ(key_queue_append(&m, "CD"), 1);
    const Keyboard& k = m.kbd;
    EXPECT_EQ(k.key_queue_len - k.key_queue_pos, KBD_QUEUE_SIZE);
    EXPECT_EQ(k.key_queue[k.key_queue_pos], 'A');
    // The end of the queue shows that B and CD were added in order and that nothing of the refused
    // BC and CDE got in.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.key_queue) + k.key_queue_len - 3, 3), "BCD");
}

TEST_F(KeyboardTest, Call800FollowsTheAutobootOption) {
    EXPECT_EQ(m.kbd.pravdiskautoboot, 1);
    key_queue_call800(&m);
    // The string is built from the length, so the check does not depend on a terminating zero in
    // the queue.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.kbd.key_queue), m.kbd.key_queue_len), "CALL800\r");
    kbd_init(&m);
    m.kbd.pravdiskautoboot = 0;
    key_queue_call800(&m);
    EXPECT_FALSE(key_queue_pending(m.kbd));
}

// --- On-screen keyboard -------------------------------------------------------------------

constexpr int KEY_Q = 14, KEY_CTRL = 27, KEY_A = 28, KEY_LSHIFT = 40, KEY_RSHIFT = 51;

TEST_F(KeyboardTest, EachKeyLiesInsideTheImageAndIsFoundAtItsCentre) {
    for (int img = 0; img < VKBD_IMAGE_COUNT; img++) {
        for (int k = 0; k < VKBD_KEY_COUNT; k++) {
            const VKey& v = VKBD_KEYS[img][k];
            // A width of 0 marks a table slot without a key in this image.
            if (v.w == 0) continue;
            SCOPED_TRACE(testing::Message() << "image " << img << " key " << k);
            EXPECT_TRUE(v.x >= 0 && v.y >= 0 && v.x + v.w <= 640 && v.y + v.h <= 240);
            // Looking up the centre must give back the same index, which also shows that no
            // earlier match from an overlapping key hides this one.
            EXPECT_EQ(vkbd_key_at(VkbdImage(img), v.x + v.w / 2, v.y + v.h / 2), k);
            EXPECT_EQ(vkbd_key_at(VkbdImage(img), v.x, v.y + v.h / 2), -1);   // edges are outside
        }
    }
    EXPECT_EQ(vkbd_image(MACH_ORIC1_16K), VKBD_ORIC1);
    EXPECT_EQ(vkbd_image(MACH_TELESTRAT), VKBD_ATMOS);
    EXPECT_EQ(vkbd_image(MACH_PRAVETZ), VKBD_PRAVETZ);
}

TEST_F(KeyboardTest, StickyCtrlHoldsForTheNextKeyOnly) {
    m.kbd.sticky_mod_keys = 1;
    // A sticky modifier stays down after the button is released and is let go together with the
    // next ordinary key.
    click(KEY_CTRL, VKBD_BUTTON_DOWN);
    click(KEY_CTRL, VKBD_BUTTON_UP);
    EXPECT_EQ(g_status.back(), "Ctrl pressed.");
    EXPECT_TRUE(is_down(2, 4));
    click(KEY_A, VKBD_BUTTON_DOWN);
    EXPECT_TRUE(is_down(2, 4));
    EXPECT_TRUE(is_down(6, 5));
    click(KEY_A, VKBD_BUTTON_UP);                   // the next mouse event releases both
    EXPECT_EQ(g_status.back(), "Ctrl released.");
    EXPECT_EQ(keys_down(), 0);

    // Ctrl stays held while left shift goes down and, on its second press, up again. With right
    // shift and Q that makes three keys down. Releasing Q frees two modifiers at once, which is
    // reported in one common message instead of by name.
    click(KEY_CTRL, VKBD_BUTTON_DOWN);
    click(KEY_LSHIFT, VKBD_BUTTON_DOWN);
    click(KEY_LSHIFT, VKBD_BUTTON_DOWN);            // a second click lets go again
    EXPECT_EQ(g_status.back(), "Left shift released.");
    click(KEY_RSHIFT, VKBD_BUTTON_DOWN);
    click(KEY_Q, VKBD_BUTTON_DOWN);
    EXPECT_EQ(keys_down(), 3);
    click(KEY_Q, VKBD_BUTTON_UP);
    EXPECT_EQ(g_status.back(), "All keys released");
    EXPECT_EQ(keys_down(), 0);
}

TEST_F(KeyboardTest, ModifiersWithoutStickinessActLikeKeys) {
    click(KEY_LSHIFT, VKBD_BUTTON_DOWN);
    EXPECT_TRUE(is_down(4, 4));
    click(KEY_LSHIFT, VKBD_BUTTON_UP);
    EXPECT_EQ(keys_down(), 0);
    // These events go straight to vkbd_mouse, because click() can only send button 1 to the centre
    // of an existing key.
    vkbd_mouse(&m, VkbdEvent{VKBD_BUTTON_DOWN, 3, 320, 600, 0});   // right button: nothing
    vkbd_mouse(&m, VkbdEvent{VKBD_BUTTON_DOWN, 1, 1, 481, 0});     // no key there
    EXPECT_EQ(keys_down(), 0);
}

TEST_F(KeyboardTest, PravetzImageKeys) {
    m.type = MACH_PRAVETZ;
    m.kbd.sticky_mod_keys = 1;
    click(10, VKBD_BUTTON_DOWN);                    // shift+; : Left shift goes down with it
    EXPECT_TRUE(is_down(4, 4));
    EXPECT_TRUE(is_down(3, 2));
    click(10, VKBD_BUTTON_UP);
    EXPECT_EQ(keys_down(), 0);

    // This key goes through the typed-text queue instead of the matrix, so no key is down
    // afterwards. Nothing empties the queue in this test, so the next typed character lands at
    // index 1.
    click(59, VKBD_BUTTON_DOWN);                    // types character 0x14
    click(59, VKBD_BUTTON_UP);
    EXPECT_EQ(m.kbd.key_queue[0], 0x14);
    EXPECT_EQ(keys_down(), 0);

    click(KEY_LSHIFT, VKBD_BUTTON_DOWN);            // sticky shift, then key 24 types "`"
    click(24, VKBD_BUTTON_DOWN);
    click(24, VKBD_BUTTON_UP);
    EXPECT_EQ(m.kbd.key_queue[1], '`');

    click(KEY_LSHIFT, VKBD_BUTTON_DOWN);            // sticky shift, then key 6: shift+quote
    click(6, VKBD_BUTTON_DOWN);                     // lets the shift go and presses quote
    // The shift must really be up: holding it together with the quote position would give the
    // machine the shifted character.
    EXPECT_FALSE(is_down(4, 4));
    EXPECT_TRUE(is_down(3, 7));
    EXPECT_EQ(keys_down(), 1);
    click(6, VKBD_BUTTON_UP);
    EXPECT_EQ(keys_down(), 0);
}

TEST_F(KeyboardTest, DefineMappingBindsTheNextHostKey) {
    vkbd_define_mapping(&m, 1);
    EXPECT_EQ(g_status.back(), "Click on an Oric key.");
    // The order is fixed: first the Oric key, then the host key. A host key that comes too early
    // returns 0 and binds nothing.
    EXPECT_EQ(vkbd_mouse(&m, VkbdEvent{VKBD_KEY_DOWN, 0, 0, 0, SDLK_k}), 0);   // no key clicked yet
    click(KEY_Q, VKBD_BUTTON_DOWN);
    click(KEY_Q, VKBD_BUTTON_UP);
    EXPECT_EQ(g_status.back(), "Press the key you want to use.");
    // While a mapping is being defined, the click only selects the key; the machine must not see
    // it pressed.
    EXPECT_EQ(keys_down(), 0);
    EXPECT_EQ(vkbd_mouse(&m, VkbdEvent{VKBD_KEY_DOWN, 0, 0, 0, SDLK_k}), 1);
    EXPECT_EQ(g_status.back(), "Key mapping done.");
    EXPECT_EQ(mappings(), (Pairs{{SDLK_k, SDLK_q}}));
    // Leaves the defining mode, then checks that the new pair works for real key presses: k now
    // reaches Q's position.
    vkbd_define_mapping(&m, 0);
    kbd_host_key(&m, SDLK_k, 1);
    EXPECT_TRUE(is_down(1, 6));
}

} // namespace
