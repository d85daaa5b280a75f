// Game controllers through SDL's own joystick path, with SDL's virtual joysticks as the
// devices: opening by source number, axis and button events to the VIA's pins, one device for
// both ports, plugging out mid-game (everything it held let go) and in again.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>

#include "chips/port_wiring.h"
#include "core/machine.h"
#include "host/joystick_sdl.h"
#include "input/joystick.h"
#include "support/test_host.h"

namespace {

struct SdlJoyRig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    TestHost host;
    JoyHost joy;
    bool ready = false;
    SdlJoyRig()
    {
        ready = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        options_defaults(&m->opt);
        host.install(m.get());
        m->type = MACH_ATMOS;
        m->opt.joyinterface = JOYIF_ALTAI_PASE;
        m->cpu.machine = m.get();
        via_init_main(m.get());
        via_init_second(m.get());
        ay_init(&m->ay, m.get());
        ay_wiring_install(m.get());
        ay_reset(&m->ay);
        // Port A selected (PA7), its lines inputs.
        via_write(&m->via, VIA_DDRA, 0xC0);
        via_write(&m->via, VIA_IORA2, 0x80);
    }
    ~SdlJoyRig()
    {
        joy_close(&joy);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Delivers what SDL has queued; returns how many events a port took.
    int pump()
    {
        SDL_JoystickUpdate();
        int taken = 0;
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) taken += joy_event(&joy, m.get(), HostSettings{}, &ev);
        return taken;
    }
    uint8_t pins() const { return m->via.pa_pins; }
};

int attach()
{
    return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 6, 0);
}

TEST(JoystickSdl, ControllerMovesThePinsAndUnpluggingLetsGo)
{
    SdlJoyRig r;
    if (!r.ready) GTEST_SKIP() << "no SDL joystick subsystem: " << SDL_GetError();
    const int index = attach();
    ASSERT_GE(index, 0) << SDL_GetError();
    r.m->opt.joystick_a = JOY_SDLJOY0 + index;
    joy_open(&r.joy, r.m.get());
    ASSERT_NE(r.joy.handle_a, nullptr);
    r.pump();

    ASSERT_EQ(SDL_JoystickSetVirtualAxis(r.joy.handle_a, 0, -32768), 0);
    EXPECT_GE(r.pump(), 1);
    EXPECT_EQ(r.m->joy.a.left, 1);
    EXPECT_EQ(r.pins(), 0xFE);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(r.joy.handle_a, 1, 32767), 0);
    r.pump();
    EXPECT_EQ(r.pins(), 0xF6);   // left and down
    ASSERT_EQ(SDL_JoystickSetVirtualButton(r.joy.handle_a, 3, SDL_PRESSED), 0);   // button 3: fire1
    r.pump();
    EXPECT_EQ(r.m->joy.a.fire1, 1);
    EXPECT_EQ(r.pins(), 0xD6);

    // Plugged out mid-game: every held line goes back up.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    EXPECT_GE(r.pump(), 1);
    EXPECT_EQ(r.joy.handle_a, nullptr);
    EXPECT_EQ(r.m->joy.a.left + r.m->joy.a.down + r.m->joy.a.fire1, 0);
    EXPECT_EQ(r.pins(), 0xFF);

    // Plugged in again: the port takes it up.
    const int again = attach();
    ASSERT_GE(again, 0);
    r.pump();
    ASSERT_NE(r.joy.handle_a, nullptr);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(r.joy.handle_a, 1, -32768), 0);
    r.pump();
    EXPECT_EQ(r.pins(), 0xEF);   // up
}

TEST(JoystickSdl, OneDeviceForBothPortsAndOtherDevicesIgnored)
{
    SdlJoyRig r;
    if (!r.ready) GTEST_SKIP() << "no SDL joystick subsystem: " << SDL_GetError();
    const int first = attach(), second = attach();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    r.m->opt.joystick_a = r.m->opt.joystick_b = JOY_SDLJOY0 + first;
    joy_open(&r.joy, r.m.get());
    ASSERT_NE(r.joy.handle_a, nullptr);
    EXPECT_EQ(r.joy.handle_a, r.joy.handle_b);
    r.pump();
    ASSERT_EQ(SDL_JoystickSetVirtualButton(r.joy.handle_a, 1, SDL_PRESSED), 0);   // fire2
    r.pump();
    EXPECT_EQ(r.m->joy.a.fire2, 1);
    EXPECT_EQ(r.m->joy.b.fire2, 1);
    // The other controller's events belong to no port.
    SDL_Joystick* other = SDL_JoystickOpen(second);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(other, 0, 32767), 0);
    EXPECT_EQ(r.pump(), 0);
    EXPECT_EQ(r.m->joy.a.right, 0);
    SDL_JoystickClose(other);
    // Closing closes the shared device once.
    joy_close(&r.joy);
    EXPECT_EQ(r.joy.handle_a, nullptr);
    EXPECT_EQ(r.joy.handle_b, nullptr);
}

// The keyboard joystick's keys are taken before the Oric keyboard sees them.
TEST(JoystickSdl, KeyboardJoystickTakesItsKeys)
{
    SdlJoyRig r;
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_KP_8;
    EXPECT_EQ(joy_event(&r.joy, r.m.get(), HostSettings{}, &ev), 1);
    EXPECT_EQ(r.pins(), 0xEF);
    ev.type = SDL_KEYUP;
    EXPECT_EQ(joy_event(&r.joy, r.m.get(), HostSettings{}, &ev), 1);
    EXPECT_EQ(r.pins(), 0xFF);
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = SDLK_a;
    EXPECT_EQ(joy_event(&r.joy, r.m.get(), HostSettings{}, &ev), 0);
}

} // namespace
