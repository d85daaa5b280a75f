// Emulation hotkeys: the key table, the status-bar and warp keys, the light pen and the
// clipboard texts.
#include <gtest/gtest.h>

#include "gui/gui.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/hotkeys.h"
#include "core/machine.h"

namespace {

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

std::vector<int> pauses;   // audio_pause calls of the current test, in order

void record_pause(Machine*, int paused) { pauses.push_back(paused); }

struct Hotkeys : testing::Test {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    EmuHotkeys keys;

    void SetUp() override
    {
        emu_hotkeys_init(&keys);
        pauses.clear();
        m->host.audio_pause = record_pause;
    }
};

TEST_F(Hotkeys, StatusBarModeCyclesFromHidden)
{
    gui_defaults(m.get());
    std::strcpy(m->gui.fps_text, " 100.00% -   50FPS");
    const int expected[] = {0, 1, 2, 0};
    for (int mode : expected) {
        m->statusbar_dirty = 0;
        m->gui.fps_text_changed = 0;
        statusbar_mode_step(m.get());
        EXPECT_EQ(m->gui.statusbar_mode, mode);
        EXPECT_EQ(m->gui.fps_text[0], 0);
        EXPECT_EQ(m->gui.fps_text_changed, 1);
        EXPECT_EQ(m->statusbar_dirty, 1);
    }
}

TEST_F(Hotkeys, WarpPausesTheDeviceAndTheAyOutput)
{
    m->audio_ok = 1;
    m->sound_enabled = 1;
    ay_set_output(&m->ay, 1);
    warp_toggle(m.get(), 0);
    EXPECT_EQ(m->warp_mode, 1);
    EXPECT_EQ(m->ay.sound_on, 0);
    warp_toggle(m.get(), 0);
    EXPECT_EQ(m->warp_mode, 0);
    EXPECT_EQ(m->ay.sound_on, 1);
    EXPECT_EQ(pauses, (std::vector<int>{1, 0}));
}

TEST_F(Hotkeys, WarpWithoutSoundOnlyFlips)
{
    struct Case { int audio_ok, sound_enabled; };
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{0, 0}}) {
        m->audio_ok = c.audio_ok;
        m->sound_enabled = c.sound_enabled;
        m->warp_mode = 0;
        warp_toggle(m.get(), 0);
        EXPECT_EQ(m->warp_mode, 1);
        EXPECT_EQ(m->ay.sound_on, 0);
    }
    EXPECT_TRUE(pauses.empty());
}

TEST_F(Hotkeys, WarpStaysOffWhileRecording)
{
    for (int before : {0, 1}) {
        m->warp_mode = before;
        warp_toggle(m.get(), 1);
        EXPECT_EQ(m->warp_mode, 0) << before;
    }
}

TEST(PointerPlane, ScalesToTheWindowPlane)
{
    int x = -1, y = -1;
    EXPECT_EQ(pointer_to_plane(320, 240, 1280, 960, &x, &y), 1);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 120);
    EXPECT_EQ(pointer_to_plane(639, 479, 640, 480, &x, &y), 1);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 479);
    EXPECT_EQ(pointer_to_plane(10, 10, 0, 480, &x, &y), 0);
}

struct LightpenCase {
    const char* name;
    LightpenView view;
    int freq_bit;
    int pressed;
    int x, y;
    int changed;
    uint8_t lx, ly;
};

// The frame holds two lit pixels: column 40 and column 0, both on row 10.
const LightpenCase LIGHTPEN_CASES[] = {
    {"software", {1, 0, 0}, 2, 1, 160, 34, 1, 3, 64},
    {"black pixel", {1, 0, 0}, 2, 1, 162, 34, 0, 0, 0},
    {"left of the picture truncates to column 0", {1, 0, 0}, 2, 1, 79, 34, 1, 219, 64},
    {"button up", {1, 0, 0}, 2, 0, 160, 34, 0, 0, 0},
    {"opengl stretched", {2, 1, 0}, 2, 1, 107, 34, 1, 3, 64},
    {"software ignores the stretch", {1, 1, 0}, 2, 1, 160, 34, 1, 3, 64},
    {"opengl 50 Hz proportions", {2, 0, 1}, 2, 1, 160, 68, 1, 3, 64},
    {"opengl proportions at 60 Hz", {2, 0, 1}, 0, 1, 160, 34, 1, 3, 64},
    {"past the right edge", {1, 0, 0}, 2, 1, 560, 34, 0, 0, 0},
    {"above the picture", {1, 0, 0}, 2, 1, 160, 10, 0, 0, 0},
};

TEST(Lightpen, TracksLitPixelsOnly)
{
    std::vector<uint8_t> frame(ULA_FRAME_BYTES, 0);
    frame[10 * ULA_WIDTH + 40] = 7;
    frame[10 * ULA_WIDTH + 0] = 1;
    for (const LightpenCase& c : LIGHTPEN_CASES) {
        auto m = std::make_unique<Machine>();
        m->ula.frame_buffer = frame.data();
        m->ula.freq_bit = c.freq_bit;
        m->lightpen_x = 0xAA;
        m->lightpen_y = 0xBB;
        EmuHotkeys keys;
        emu_hotkeys_init(&keys);
        keys.lightpen_pressed = c.pressed;
        lightpen_track(m.get(), &keys, c.view, c.x, c.y);
        EXPECT_EQ(m->lightpen_x, c.changed ? c.lx : 0xAA) << c.name;
        EXPECT_EQ(m->lightpen_y, c.changed ? c.ly : 0xBB) << c.name;
    }
}

struct Screen : testing::Test {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    std::vector<uint8_t> ram = std::vector<uint8_t>(81920, ' ');

    void SetUp() override
    {
        m->type = MACH_ATMOS;
        m->mem = ram.data();
        m->mem_size = static_cast<int>(ram.size());
        m->ula.text_screen_addr = 0xBB80;
        m->ula.screen_addr = 0xBB80;
    }
    void TearDown() override { m->mem = nullptr; }
};

TEST_F(Screen, CopiesTwentyEightRowsOfForty)
{
    const uint8_t row0[] = {'H' | 0x80, 'I', 0x10, 0x07, 127, '!'};
    std::memcpy(&ram[0xBB80], row0, sizeof row0);
    ram[0xBB80 + 27 * 40 + 39] = 'Z';
    char text[CLIPBOARD_SCREEN_TEXT];
    ASSERT_EQ(clipboard_screen_text(m.get(), text), 1);
    const std::string s = text;
    ASSERT_EQ(s.size(), 1148u);
    EXPECT_EQ(s.substr(0, 7), "HI   ! ");
    for (int row = 0; row < 28; ++row) EXPECT_EQ(s[row * 41 + 40], '\n') << row;
    EXPECT_EQ(s[27 * 41 + 39], 'Z');
}

TEST_F(Screen, HiresCopiesNothing)
{
    m->ula.screen_addr = 0xA000;
    char text[CLIPBOARD_SCREEN_TEXT] = "untouched";
    EXPECT_EQ(clipboard_screen_text(m.get(), text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST(Paste, TextBecomesTypeable)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"10 PRINT\r\n", "10 PRINT \r"},
        {"A\tB", "A B"},
        {"\x80" "\xC3\xA9x", "   x"},
        {"\x01\x1F~", "  ~"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        clipboard_convert_paste(s.data());
        EXPECT_EQ(s, c.out) << c.in;
    }
}

} // namespace
