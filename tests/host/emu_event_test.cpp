// The emulation event handler's host side: the status-bar and warp keys, and the light pen
// through the picture's place in the window.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "host/emu_event.h"
#include "host/host_session.h"

namespace {

// Drives the host's event, hotkey and pointer code with hand-made SDL events and checks the
// resulting state of machine and session, with no window open. The Hotkeys fixture joins a fresh
// machine to a session and hooks its audio pause call to a recorder; the plain tests go through
// tables of coordinates. A pointer position passes through two steps, each tested alone: window to
// plane (640 wide, letterboxed), then plane to picture pixel and light pen registers. The pause
// list is global, so SetUp clears it.
std::vector<int> pauses;   // audio_pause calls of the current test, in order

// The hook is a plain function pointer that gets only the machine, so it can reach no fixture
// member and writes to the global list.
void record_pause(Machine*, int paused) { pauses.push_back(paused); }

struct Hotkeys : testing::Test {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    HostSession session;
    HostSession* s = &session;

    void SetUp() override
    {
        session_attach(s, m.get());
        pauses.clear();
        m->host.audio_pause = record_pause;
    }
};

TEST_F(Hotkeys, StatusBarModeCyclesFromHidden)
{
    gui_defaults(s);
    std::strcpy(s->gui.fps_text, " 100.00% -   50FPS");
    // The first step from the defaults must land on 0, and the step after 2 must wrap to 0 again.
    const int expected[] = {0, 1, 2, 0};
    for (int mode : expected) {
        // Both flags are cleared on each pass, so a step that forgot to raise them could not pass
        // on the strength of the one before.
        s->statusbar_dirty = 0;
        s->gui.fps_text_changed = 0;
        statusbar_mode_step(s);
        EXPECT_EQ(s->gui.statusbar_mode, mode);
        EXPECT_EQ(s->gui.fps_text[0], 0);
        EXPECT_EQ(s->gui.fps_text_changed, 1);
        EXPECT_EQ(s->statusbar_dirty, 1);
    }
}

// Alt-Tab away while keys and the pen's button are down: their releases go to another window,
// so losing the focus lets go of all of them, a press not yet scanned included.
TEST_F(Hotkeys, LosingTheFocusReleasesEverythingHeld)
{
    kbd_init(m.get());
    m->run_state = RUN_EMULATING;
    auto event = [&](Uint32 type, SDL_Keycode key) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.keysym.sym = key;
        return ev;
    };
    const SDL_Keycode held[] = {SDLK_a, SDLK_LSHIFT, SDLK_LCTRL, SDLK_RETURN};
    for (SDL_Keycode k : held) {
        const SDL_Event ev = event(SDL_KEYDOWN, k);
        emu_event(s, &ev);
    }
    SDL_Event tab = event(SDL_KEYDOWN, SDLK_q);
    emu_event(s, &tab);
    tab.type = SDL_KEYUP;
    emu_event(s, &tab);                      // released before the ROM saw it: still to come
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    emu_event(s, &button);
    // One bit is set per held key, summed over the rows. Q is already up again, which leaves A,
    // Shift, Ctrl and Return: 4.
    int down = 0;
    for (uint8_t row : m->kbd.key_logical) down += __builtin_popcount(row);
    ASSERT_EQ(down, 4);
    // Six key events were sent, four presses and then Q down and up. One has been taken and five
    // still wait, although key_logical already reflects all six.
    ASSERT_EQ(m->kbd.key_event_count, 5) << "the ROM has seen only the first";
    ASSERT_EQ(s->keys.host_shift_held, 1);
    ASSERT_EQ(s->keys.lightpen_pressed, 1);

    // The order matters: the two events that must release nothing come first, because the focus
    // loss clears the state they are checked against. All three must ask for a redraw.
    struct Case { Uint8 window_event; bool releases; } cases[] = {
        {SDL_WINDOWEVENT_EXPOSED, false}, {SDL_WINDOWEVENT_RESIZED, false}, {SDL_WINDOWEVENT_FOCUS_LOST, true}};
    for (const Case& c : cases) {
        SDL_Event w{};
        w.type = SDL_WINDOWEVENT;
        w.window.event = c.window_event;
        s->redraw_pending = 0;
        window_event(s, &w);
        EXPECT_EQ(s->redraw_pending, 1) << int(c.window_event);
        down = 0;
        for (uint8_t row : m->kbd.key_logical) down += __builtin_popcount(row);
        EXPECT_EQ(down, c.releases ? 0 : 4) << int(c.window_event);
        EXPECT_EQ(kbd_events_pending(m->kbd), !c.releases) << int(c.window_event);
        EXPECT_EQ(s->keys.host_shift_held, c.releases ? 0 : 1) << int(c.window_event);
        EXPECT_EQ(s->keys.lightpen_pressed, c.releases ? 0 : 1) << int(c.window_event);
    }
    // Nothing is left waiting to come down later.
    for (int row = 0; row < 8; ++row) {
        // Reading the sense line with each row selected in turn gives any leftover queued press
        // its chance to reach key_matrix, which must stay empty.
        m->kbd.kbd_row = row;
        kbd_sense_read(m.get(), 0x00, 1, 1000);
    }
    for (uint8_t row : m->kbd.key_matrix) EXPECT_EQ(row, 0);
}

TEST_F(Hotkeys, WarpPausesTheDeviceAndTheAyOutput)
{
    s->audio_ok = 1;
    s->sound_enabled = 1;
    // The AY output is switched on first, so that 0 in warp and 1 after it are both real changes.
    // The list then holds exactly one pause and one resume.
    ay_set_output(&m->ay, 1);
    warp_toggle(s, 0);
    EXPECT_EQ(s->warp_mode, 1);
    EXPECT_EQ(m->ay.sound_on, 0);
    warp_toggle(s, 0);
    EXPECT_EQ(s->warp_mode, 0);
    EXPECT_EQ(m->ay.sound_on, 1);
    EXPECT_EQ(pauses, (std::vector<int>{1, 0}));
}

TEST_F(Hotkeys, WarpWithoutSoundOnlyFlips)
{
    struct Case { int audio_ok, sound_enabled; };
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{0, 0}}) {
        s->audio_ok = c.audio_ok;
        s->sound_enabled = c.sound_enabled;
        // Machine and session are shared by the three cases, so warp is put back to off before
        // each toggle. With either sound flag at 0, the device hook must not be called at all.
        s->warp_mode = 0;
        warp_toggle(s, 0);
        EXPECT_EQ(s->warp_mode, 1);
        EXPECT_EQ(m->ay.sound_on, 0);
    }
    EXPECT_TRUE(pauses.empty());
}

TEST_F(Hotkeys, WarpStaysOffWhileRecording)
{
    // Both starting states are needed: with the second argument at 1, a toggle from off must not
    // turn warp on, and one from on must still turn it off.
    for (int before : {0, 1}) {
        s->warp_mode = before;
        warp_toggle(s, 1);
        EXPECT_EQ(s->warp_mode, 0) << before;
    }
}

// One window position and the plane position expected for it. out_h is the plane's height, 480 or
// 720 with the keyboard shown; px and py count only when inside is 1.
struct PointerCase {
    const char* name;
    int win_w, win_h, out_h;
    int x, y;
    int inside;
    int px, py;
};

const PointerCase POINTER_CASES[] = {
    {"doubled window", 1280, 960, 480, 320, 240, 1, 160, 120},
    {"exact window, last pixel", 640, 480, 480, 639, 479, 1, 639, 479},
    {"wide window, left bar", 1000, 600, 480, 99, 300, 0, 0, 0},
    {"wide window, first picture pixel", 1000, 600, 480, 100, 0, 1, 0, 0},
    {"wide window, last picture pixel", 1000, 600, 480, 899, 599, 1, 639, 479},
    {"wide window, right bar", 1000, 600, 480, 900, 300, 0, 0, 0},
    {"tall window, top bar", 600, 700, 480, 300, 124, 0, 0, 0},
    {"tall window, first picture line", 600, 700, 480, 300, 125, 1, 320, 0},
    {"tall window, last picture line", 600, 700, 480, 0, 574, 1, 0, 479},
    {"tall window, bottom bar", 600, 700, 480, 0, 575, 0, 0, 0},
    {"keyboard shown, exact window", 640, 720, 720, 10, 700, 1, 10, 700},
    {"keyboard shown, 4:3 window", 640, 480, 720, 107, 479, 1, 0, 719},
    {"keyboard shown, 4:3 window, bar", 640, 480, 720, 106, 240, 0, 0, 0},
    {"empty window", 0, 480, 480, 10, 10, 0, 0, 0},
};

TEST(PointerPlane, MapsThroughTheLetterbox)
{
    for (const PointerCase& c : POINTER_CASES) {
        SCOPED_TRACE(c.name);
        int x = -1, y = -1;
        ASSERT_EQ(pointer_to_plane(c.x, c.y, c.win_w, c.win_h, c.out_h, &x, &y), c.inside);
        if (!c.inside) continue;
        EXPECT_EQ(x, c.px);
        EXPECT_EQ(y, c.py);
    }
}

// A plane position with the register values expected after tracking. The view holds render mode,
// horizontal stretch and aspect setting, in that order; lx and ly count only when changed is 1.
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
    {"just left of the picture", {1, 0, 0}, 2, 1, 79, 34, 0, 0, 0},
    {"first column", {1, 0, 0}, 2, 1, 80, 34, 1, 219, 64},
    {"button up", {1, 0, 0}, 2, 0, 160, 34, 0, 0, 0},
    {"opengl stretched", {2, 1, 0}, 2, 1, 107, 34, 1, 3, 64},
    {"software ignores the stretch", {1, 1, 0}, 2, 1, 160, 34, 1, 3, 64},
    {"opengl 50 Hz proportions", {2, 0, 1}, 2, 1, 160, 66, 1, 3, 64},
    {"opengl 50 Hz proportions, row 10 is not at 2x", {2, 0, 1}, 2, 1, 160, 68, 0, 0, 0},
    {"opengl proportions at 60 Hz", {2, 0, 1}, 0, 1, 160, 34, 1, 3, 64},
    {"past the right edge", {1, 0, 0}, 2, 1, 560, 34, 0, 0, 0},
    {"above the picture", {1, 0, 0}, 2, 1, 160, 10, 0, 0, 0},
};

TEST(Lightpen, TracksLitPixelsOnly)
{
    std::vector<uint8_t> frame(ULA_FRAME_BYTES, 0);
    // Any colour other than 0 counts as lit, hence 7 and 1. In the software picture, which starts
    // at (80, 14) with doubled pixels, (160, 34) is column 40, row 10. Column 0 reads as 219, and
    // column 40 as 219 + 40 = 259, which wraps to 3 in the 8-bit register.
    frame[10 * ULA_WIDTH + 40] = 7;
    frame[10 * ULA_WIDTH + 0] = 1;
    for (const LightpenCase& c : LIGHTPEN_CASES) {
        auto m = std::make_unique<Machine>();
        m->ula.frame_buffer = frame.data();
        m->ula.freq_bit = c.freq_bit;
        // Marker values that no case expects, so a register left alone can be told from one that
        // was written.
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

// Every render mode and setting: the middle of each picture pixel as the renderer draws it
// (picture_rect, which the OpenGL quad is made of) reads back as that pixel, and the plane just
// outside the picture reads as outside.
TEST(Lightpen, FollowsThePictureInEveryRendererAndSetting)
{
    for (int mode : {1, 2})
        for (int hstretch : {0, 1})
            for (int aratio : {0, 1})
                for (int freq_bit : {0, 2}) {
                    const LightpenView view{mode, hstretch, aratio};
                    const PictureRect p = picture_rect(mode, hstretch, aratio, freq_bit);
                    const float sx = (p.x1 - p.x0) / ULA_WIDTH, sy = (p.y1 - p.y0) / ULA_HEIGHT;
                    const std::string what = "mode " + std::to_string(mode) + " hstretch " + std::to_string(hstretch) +
                                             " aratio " + std::to_string(aratio) + " freq " + std::to_string(freq_bit);
                    const int cols[] = {0, 1, 40, 119, 238, 239};
                    const int rows[] = {0, 1, 10, 111, 222, 223};
                    for (int col : cols)
                        for (int row : rows) {
                            // The middle is used because a pixel's edge may be fractional: with
                            // pixels 2.67 wide from 0, column 1 starts at 2.67, which truncates to
                            // 2 and belongs to column 0, while its middle, 4, is well inside.
                            const int x = static_cast<int>(p.x0 + (col + 0.5f) * sx);
                            const int y = static_cast<int>(p.y0 + (row + 0.5f) * sy);
                            int c = -1, r = -1;
                            EXPECT_EQ(lightpen_pixel(view, freq_bit, x, y, &c, &r), 1) << what;
                            EXPECT_EQ(c, col) << what << " at " << x << ", " << y;
                            EXPECT_EQ(r, row) << what << " at " << x << ", " << y;
                        }
                    int c, r;
                    // A picture that reaches the side of the plane has no outside column there to
                    // test. The fixed 200 and 300 keep the other coordinate within the picture, so
                    // only the edge being tested decides.
                    if (p.x0 >= 1) {
                        EXPECT_EQ(lightpen_pixel(view, freq_bit, static_cast<int>(p.x0) - 1, 200, &c, &r), 0) << what;
                    }
                    if (p.x1 < 640) {
                        EXPECT_EQ(lightpen_pixel(view, freq_bit, static_cast<int>(p.x1) + 1, 200, &c, &r), 0) << what;
                    }
                    EXPECT_EQ(lightpen_pixel(view, freq_bit, 300, static_cast<int>(p.y0) - 1, &c, &r), 0) << what;
                    EXPECT_EQ(lightpen_pixel(view, freq_bit, 300, static_cast<int>(p.y1) + 1, &c, &r), 0) << what;
                    // The OpenGL settings move the picture; the software renderer ignores them.
                    const bool moved = mode == 2 && (hstretch || (aratio && freq_bit));
                    // (80, 14) is the corner of the unmoved picture. The aspect setting alone
                    // moves it only when freq_bit is set, so at 60 Hz it must change nothing.
                    EXPECT_EQ(p.x0 != 80 || p.y0 != 14, moved) << what;
                }
}

// The session's own display options reach the light pen: a stretched OpenGL picture is read
// through its stretch.
TEST_F(Hotkeys, LightpenReadsTheSessionsDisplayOptions)
{
    std::vector<uint8_t> frame(ULA_FRAME_BYTES, 0);
    frame[10 * ULA_WIDTH + 40] = 7;
    m->ula.frame_buffer = frame.data();
    m->ula.freq_bit = 2;
    m->run_state = RUN_EMULATING;
    s->render_mode = RENDER_OPENGL;
    s->disp.hstretch = 1;
    SDL_Event key{};
    key.type = SDL_KEYUP;
    key.key.keysym.sym = SDLK_UNKNOWN;
    // The options reach s->view through this call, so it has to come after they are set and before
    // the view is read. A release of an unknown key serves as an event that presses nothing.
    emu_event(s, &key);
    s->keys.lightpen_pressed = 1;
    // Stretched over 640, column 40 starts at 40 * 640 / 240 = 106.7, so x 107 hits the lit pixel.
    // Without the stretch it would be column 13, which is dark, and the registers would not
    // change.
    lightpen_track(m.get(), &s->keys, s->view, 107, 34);
    EXPECT_EQ(m->lightpen_x, 3);
    EXPECT_EQ(m->lightpen_y, 64);
}

} // namespace
