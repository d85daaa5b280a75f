// Emulation hotkeys: the key table, the one crossing of a key event into the machine, the light
// pen's registers and the clipboard texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/hotkeys.h"
#include "core/machine.h"

namespace {

// The table is checked in two steps: the key gives an action, and the action alone decides about
// the redraw. Only the menu and the monitor ask for one.
TEST(HotkeyTable, ReleasedKeysAndTheirActions)
{
    struct Case { SDL_Keycode key; HotkeyAction action; int redraw; };
    const Case cases[] = {
        {SDLK_F1, HOTKEY_MENU, 1},        {SDLK_F2, HOTKEY_MONITOR, 1},     {SDLK_F3, HOTKEY_NMI, 0},
        {SDLK_F4, HOTKEY_RESET, 0},       {SDLK_F5, HOTKEY_STATUSBAR, 0},   {SDLK_F6, HOTKEY_WARP, 0},
        {SDLK_F7, HOTKEY_SAVE_DISKS, 0},  {SDLK_F8, HOTKEY_FULLSCREEN, 0},  {SDLK_F9, HOTKEY_TAPE_OUTPUT, 0},
        {SDLK_F10, HOTKEY_AVI, 0},        {SDLK_F11, HOTKEY_COPY, 0},       {SDLK_F12, HOTKEY_PASTE, 0},
        {SDLK_PRINTSCREEN, HOTKEY_SCREENSHOT, 0},
        // Everything else goes to the Oric keyboard.
        {SDLK_a, HOTKEY_NONE, 0},         {SDLK_LSHIFT, HOTKEY_NONE, 0},    {SDLK_RETURN, HOTKEY_NONE, 0},
        {SDLK_F13, HOTKEY_NONE, 0},       {SDLK_ESCAPE, HOTKEY_NONE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hotkey_action(c.key), c.action) << SDL_Keycode(c.key);
        EXPECT_EQ(hotkey_sets_redraw(hotkey_action(c.key)), c.redraw) << SDL_Keycode(c.key);
    }
}

// A key that is both a hotkey and mapped by the user to an Oric key: its press and its release
// reach the matrix, so nothing stays down; the hotkey still acts on the release.
TEST(EmuKey, MappedHotkeyIsReleasedInTheMatrix)
{
    auto m = std::make_unique<Machine>();
    kbd_init(m.get());
    ASSERT_EQ(kbd_add_mapping(m.get(), SDLK_F5, SDLK_a), 1);
    // The third argument is 1 for a press and 0 for a release. The press reports no action
    // although F5 is a hotkey, or the status bar would be switched on the way down as well.
    EmuKeyResult r = emu_key(m.get(), SDLK_F5, 1, 0);
    EXPECT_EQ(r.action, HOTKEY_NONE);
    int down = 0;
    // The rows are combined because the test does not depend on which row the mapped key sits in.
    for (uint8_t row : m->kbd.key_matrix) down |= row;
    EXPECT_NE(down, 0) << "the mapped press reaches the matrix";
    // The ROM scans the key, and some time passes, before it is let go.
    for (int row = 0; row < 8; ++row) {
        // All eight rows are selected in turn for the same reason: whichever holds the key, it has
        // been scanned before the release.
        m->kbd.kbd_row = row;
        kbd_sense_read(m.get(), 0x00, 1, 0);
    }
    kbd_sense_read(m.get(), 0xFF, 1, KBD_SCAN_HOLD_LINES);
    r = emu_key(m.get(), SDLK_F5, 0, 0);
    EXPECT_EQ(r.action, HOTKEY_STATUSBAR);
    for (uint8_t row : m->kbd.key_matrix) EXPECT_EQ(row, 0) << "nothing stays down after the release";
}

// The machine's own hotkeys are carried out by emu_key; the host's come back to the host.
TEST(EmuKey, MachineActionsStayInTheMachine)
{
    struct Case { SDL_Keycode key; HotkeyAction returned; int redraw; };
    // F2 is the case to note: its action comes back as HOTKEY_NONE because emu_key has already
    // switched to the monitor, yet the redraw flag is still 1 so that the host repaints.
    const Case cases[] = {
        {SDLK_F1, HOTKEY_MENU, 1},     {SDLK_F2, HOTKEY_NONE, 1},        {SDLK_F5, HOTKEY_STATUSBAR, 0},
        {SDLK_F6, HOTKEY_WARP, 0},     {SDLK_F8, HOTKEY_FULLSCREEN, 0},  {SDLK_F11, HOTKEY_COPY, 0},
        {SDLK_F12, HOTKEY_PASTE, 0},   {SDLK_PRINTSCREEN, HOTKEY_SCREENSHOT, 0}, {SDLK_a, HOTKEY_NONE, 0},
    };
    for (const Case& c : cases) {
        // A new machine for each key, so the monitor state left by F2 does not reach the next
        // case.
        auto m = std::make_unique<Machine>();
        kbd_init(m.get());
        m->run_state = RUN_EMULATING;
        const EmuKeyResult r = emu_key(m.get(), c.key, 0, 0);
        EXPECT_EQ(r.action, c.returned) << SDL_Keycode(c.key);
        EXPECT_EQ(r.redraw, c.redraw) << SDL_Keycode(c.key);
        EXPECT_EQ(m->run_state, c.key == SDLK_F2 ? RUN_MONITOR : RUN_EMULATING) << SDL_Keycode(c.key);
    }
}

TEST(Lightpen, SetsRegistersOverLitPixelsOnly)
{
    std::vector<uint8_t> frame(ULA_FRAME_BYTES, 0);
    // The frame holds one byte per pixel, row by row; this lights column 40 of row 10 alone.
    frame[10 * ULA_WIDTH + 40] = 7;
    struct Case { int column, row, changed; };
    // Besides the lit pixel come its dark neighbour and the first positions outside the left,
    // right and bottom edges. For those the markers 0xAA and 0xBB must survive, which shows that
    // the registers were not written at all.
    const Case cases[] = {{40, 10, 1}, {41, 10, 0}, {-1, 10, 0}, {240, 10, 0}, {40, 224, 0}};
    for (const Case& c : cases) {
        auto m = std::make_unique<Machine>();
        m->ula.frame_buffer = frame.data();
        m->lightpen_x = 0xAA;
        m->lightpen_y = 0xBB;
        lightpen_set(m.get(), c.column, c.row);
        EXPECT_EQ(m->lightpen_x, c.changed ? 3 : 0xAA) << c.column << "," << c.row;
        EXPECT_EQ(m->lightpen_y, c.changed ? 64 : 0xBB) << c.column << "," << c.row;
    }
}

struct Screen : testing::Test {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    // Filled with spaces, so cells a test does not set are copied as blanks.
    std::vector<uint8_t> ram = std::vector<uint8_t>(81920, ' ');

    void SetUp() override
    {
        m->type = MACH_ATMOS;
        m->mem = ram.data();
        m->mem_size = static_cast<int>(ram.size());
        m->ula.text_screen_addr = 0xBB80;
        m->ula.screen_addr = 0xBB80;
    }
    // Members are destroyed in reverse order, so ram goes before the machine; without this the
    // machine would be left pointing at freed memory.
    void TearDown() override { m->mem = nullptr; }
};

TEST_F(Screen, CopiesTwentyEightRowsOfForty)
{
    // The high bit is dropped, giving a plain 'H', while the codes 0x10, 0x07 and 127 each become
    // a space. Every cell yields one character, so '!' stays in column 5.
    const uint8_t row0[] = {'H' | 0x80, 'I', 0x10, 0x07, 127, '!'};
    std::memcpy(&ram[0xBB80], row0, sizeof row0);
    ram[0xBB80 + 27 * 40 + 39] = 'Z';
    char text[CLIPBOARD_SCREEN_TEXT];
    ASSERT_EQ(clipboard_screen_text(m.get(), text), 1);
    const std::string s = text;
    // 28 rows of 40 characters and a newline make 28 * 41 = 1148. The last cell is therefore at 27
    // * 41 + 39 = 1146, just before the final newline.
    ASSERT_EQ(s.size(), 1148u);
    EXPECT_EQ(s.substr(0, 7), "HI   ! ");
    for (int row = 0; row < 28; ++row) EXPECT_EQ(s[row * 41 + 40], '\n') << row;
    EXPECT_EQ(s[27 * 41 + 39], 'Z');
}

TEST_F(Screen, HiresCopiesNothing)
{
    // Only the displayed address moves away from the text screen's; that is enough for the copy to
    // return 0 and leave the buffer alone.
    m->ula.screen_addr = 0xA000;
    char text[CLIPBOARD_SCREEN_TEXT] = "untouched";
    EXPECT_EQ(clipboard_screen_text(m.get(), text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST(Paste, TextBecomesTypeable)
{
    struct Case { const char* in; const char* out; };
    // Conversion is byte for byte, so the length never changes: "\r\n" becomes a space and a "\r",
    // and the two bytes of an accented letter become two spaces.
    const Case cases[] = {
        {"10 PRINT\r\n", "10 PRINT \r"},
        {"A\tB", "A B"},
        {"\x80" "\xC3\xA9x", "   x"},
        {"\x01\x1F~", "  ~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // The text is changed in place while the string keeps its size, so the comparison would
        // also notice a result cut short by a NUL.
        clipboard_convert_paste(s.data());
        EXPECT_EQ(s, c.out) << c.in;
    }
}

} // namespace
