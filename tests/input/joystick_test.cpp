// The joystick ports: each direction and button to its pin on both interfaces of the main VIA's
// port A and on the Telestrat's second VIA, the select lines, port A shared with the AY, the
// keyboard joysticks and the controllers' axes and buttons.
#include <gtest/gtest.h>

#include <memory>

#include "chips/port_wiring.h"
#include "core/machine.h"
#include "core/machine_setup.h"
#include "input/joystick.h"
#include "support/test_host.h"

namespace {

struct Rig {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    TestHost host;
    explicit Rig(MachineType type = MACH_ATMOS, int joyif = JOYIF_NONE)
    {
        options_defaults(&m->opt);
        host.install(m.get());
        m->type = type;
        m->opt.joyinterface = joyif;
        m->cpu.machine = m.get();
        via_init_main(m.get());
        via_init_second(m.get());
        ay_init(&m->ay, m.get());
        ay_wiring_install(m.get());
        ay_reset(&m->ay);
    }
    Via6522* via() { return &m->via; }
    Via6522* via2() { return &m->via2; }
    // Port A bits 6-7 as outputs driven to `select`.
    void select(uint8_t select)
    {
        via_write(via(), VIA_DDRA, 0xC0);
        via_write(via(), VIA_IORA2, select);
    }
    // IJK's power: PB4 an output driven low (or not).
    void ijk_power(bool on)
    {
        via_write(via(), VIA_DDRB, on ? 0x17 : 0x07);
        via_write(via(), VIA_IORB, 0x00);
    }
    void tele_select(uint8_t pb)
    {
        if (via2()->ddrb != 0xC0) via_write(via2(), VIA_DDRB, 0xC0);
        via_write(via2(), VIA_IORB, pb);
    }
};

enum Flag { UP, DOWN, LEFT, RIGHT, FIRE1, FIRE2, FIRE3 };
const char* const FLAG_NAMES[] = {"up", "down", "left", "right", "fire1", "fire2", "fire3"};

void press(JoyState* s, Flag f, uint8_t level = 1)
{
    uint8_t* flags[] = {&s->up, &s->down, &s->left, &s->right, &s->fire1, &s->fire2, &s->fire3};
    *flags[f] = level;
}

struct PinCase {
    int joyif;
    bool port_b;
    uint8_t expected[7];   // port A pins with each flag alone pressed
};

TEST(Joystick, EachDirectionAndButtonToItsPin)
{
    const PinCase cases[] = {
        // ALTAI/PASE: port A on PA7, port B on PA6; fire2 and fire3 not connected.
        {JOYIF_ALTAI_PASE, false, {0xEF, 0xF7, 0xFE, 0xFD, 0xDF, 0xFF, 0xFF}},
        {JOYIF_ALTAI_PASE, true, {0xEF, 0xF7, 0xFE, 0xFD, 0xDF, 0xFF, 0xFF}},
        // IJK: port A on PA6, port B on PA7; bit 5 always 0.
        {JOYIF_IJK, false, {0xCF, 0xD7, 0xDD, 0xDE, 0xDB, 0xDF, 0xDF}},
        {JOYIF_IJK, true, {0xCF, 0xD7, 0xDD, 0xDE, 0xDB, 0xDF, 0xDF}},
    };
    for (const PinCase& c : cases) {
        for (int f = UP; f <= FIRE3; ++f) {
            Rig r(MACH_ATMOS, c.joyif);
            if (c.joyif == JOYIF_IJK) r.ijk_power(true);
            press(c.port_b ? &r.m->joy.b : &r.m->joy.a, static_cast<Flag>(f));
            const bool altai = c.joyif == JOYIF_ALTAI_PASE;
            r.select((altai != c.port_b) ? 0x80 : 0x40);
            EXPECT_EQ(r.via()->pa_pins, c.expected[f])
                << (altai ? "altai" : "ijk") << (c.port_b ? " port B " : " port A ") << FLAG_NAMES[f];
            EXPECT_EQ(r.m->ay.ay_port_a_driven, 0);
            // The other port's select line alone does not see it.
            r.select((altai != c.port_b) ? 0x40 : 0x80);
            EXPECT_EQ(r.via()->pa_pins, altai ? 0xFF : 0xDF) << FLAG_NAMES[f];
        }
    }
}

TEST(Joystick, TelestratPortsOnTheSecondVia)
{
    // Port B pins with each flag alone pressed, and port A pins (fire2, fire3 of port A only).
    const uint8_t pb_a[7] = {0xEF, 0xF7, 0xFD, 0xFE, 0xFB, 0xFF, 0xFF};
    const uint8_t pa_a[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xDF};
    for (int port_b = 0; port_b < 2; ++port_b)
        for (int f = UP; f <= FIRE3; ++f) {
            Rig r(MACH_TELESTRAT, JOYIF_ALTAI_PASE);   // the interface setting is not consulted
            r.m->via2.pa_pins = 0x5A;
            r.m->via2.pb_pins = 0x00;
            press(port_b ? &r.m->joy.b : &r.m->joy.a, static_cast<Flag>(f));
            r.tele_select(port_b ? 0x40 : 0x80);
            const bool fire23 = f == FIRE2 || f == FIRE3;
            EXPECT_EQ(r.via2()->pb_pins, port_b && fire23 ? 0xFF : pb_a[f]) << "port " << port_b << " " << FLAG_NAMES[f];
            // Port A's pins change only with port A selected.
            EXPECT_EQ(r.via2()->pa_pins, port_b ? 0x5A : pa_a[f]) << "port " << port_b << " " << FLAG_NAMES[f];
            // The main VIA's port A stays the AY's.
            EXPECT_EQ(r.m->ay.ay_port_a_driven, 1);
        }
}

TEST(Joystick, SelectLines)
{
    {
        // ALTAI with both selected: the AND of both; with neither: the AY's value again.
        Rig r(MACH_ATMOS, JOYIF_ALTAI_PASE);
        r.m->joy.a.up = 1;
        r.m->joy.b.left = 1;
        r.select(0xC0);
        EXPECT_EQ(r.via()->pa_pins, 0xEE);
        EXPECT_EQ(r.m->ay.ay_port_a_driven, 0);
        r.select(0x00);
        EXPECT_EQ(r.via()->pa_pins, 0xFF);   // the AY's released port
        EXPECT_EQ(r.m->ay.ay_port_a_driven, 1);
    }
    {
        // IJK with both selected: 0xDF whatever is pressed; unpowered: the AY's value.
        Rig r(MACH_ATMOS, JOYIF_IJK);
        r.ijk_power(true);
        r.m->joy.a.up = r.m->joy.b.down = 1;
        r.select(0xC0);
        EXPECT_EQ(r.via()->pa_pins, 0xDF);
        r.ijk_power(false);
        EXPECT_EQ(r.via()->pa_pins, 0xFF);
        EXPECT_EQ(r.m->ay.ay_port_a_driven, 1);
        // No interface: nothing of the joysticks reaches the port.
        Rig none(MACH_ATMOS, JOYIF_NONE);
        none.m->joy.a.up = 1;
        none.select(0xC0);
        EXPECT_EQ(none.via()->pa_pins, 0xFF);
    }
    {
        // Telestrat with neither PB6 nor PB7: port B keeps the last joystick value.
        Rig r(MACH_TELESTRAT);
        r.m->joy.a.fire1 = 1;
        r.tele_select(0x80);
        EXPECT_EQ(r.via2()->pb_pins, 0xFB);
        r.m->joy.a.fire1 = 0;
        r.tele_select(0x00);
        EXPECT_EQ(r.via2()->pb_pins, 0xFB);
        // Both: combined.
        r.m->joy.a.up = 1;
        r.m->joy.b.right = 1;
        r.tele_select(0xC0);
        EXPECT_EQ(r.via2()->pb_pins, 0xEE);
    }
    {
        // An Atmos with the Twilighte board: its events are taken, no pin changes.
        Rig r(MACH_ATMOS, JOYIF_ALTAI_PASE);
        r.m->twilighte_enabled = 1;
        EXPECT_EQ(joy_key_event(r.m.get(), HostSettings{}, SDLK_KP_8, 1), 1);
        EXPECT_EQ(r.m->joy.a.up, 1);
        r.select(0x80);
        EXPECT_EQ(r.via()->pa_pins, 0xFF);
    }
}

// The ROM's way to the AY registers through port A, with CA2/CB2 by hand.
void ay_write(Rig& r, int reg, uint8_t value)
{
    Via6522* v = r.via();
    via_write(v, VIA_DDRA, 0xFF);
    via_write(v, VIA_IORA2, static_cast<uint8_t>(reg));
    via_write(v, VIA_PCR, 0xFF);
    via_write(v, VIA_PCR, 0xDD);
    via_write(v, VIA_IORA2, value);
    via_write(v, VIA_PCR, 0xFD);
    via_write(v, VIA_PCR, 0xDD);
}

uint8_t ay_read(Rig& r, int reg)
{
    Via6522* v = r.via();
    via_write(v, VIA_DDRA, 0xFF);
    via_write(v, VIA_IORA2, static_cast<uint8_t>(reg));
    via_write(v, VIA_PCR, 0xFF);
    via_write(v, VIA_PCR, 0xDD);
    via_write(v, VIA_DDRA, 0x00);
    via_write(v, VIA_PCR, 0xDF);   // BC1 high: read
    const uint8_t value = via_read(v, VIA_IORA2);
    via_write(v, VIA_PCR, 0xDD);
    return value;
}

// A game scanning the keyboard while an ALTAI joystick is held: every row reads as the keys
// say, the AY registers read back right, and the joystick reads right between the scans.
TEST(Joystick, KeyboardScanAndJoystickShareThePort)
{
    Rig r(MACH_ATMOS, JOYIF_ALTAI_PASE);
    Machine* m = r.m.get();
    m->joy.a.fire1 = 1;
    m->kbd.key_matrix[2] = 0x10;   // one key down in row 2, column 4
    ay_write(r, 7, 0x7F);          // the AY's port A an output (the keyboard columns)
    for (int round = 0; round < 2; ++round) {
        for (int row = 0; row < 8; ++row) {
            via_write(r.via(), VIA_DDRB, 0xF7);
            via_write(r.via(), VIA_IORB, static_cast<uint8_t>(row));
            for (int col = 0; col < 8; ++col) {
                ay_write(r, 14, static_cast<uint8_t>(~(1 << col)));
                ay_tick(&m->ay, 10);   // past the rescan delay
                const bool sense = (via_read(r.via(), VIA_IORB) & 0x08) != 0;
                EXPECT_EQ(sense, row == 2 && col == 4) << "row " << row << " column " << col;
            }
        }
        EXPECT_EQ(ay_read(r, 7), 0x7F);
        EXPECT_EQ(ay_read(r, 14), 0x7F);
        // The game reads its joystick: PA7 selects it, the low bits are inputs.
        via_write(r.via(), VIA_DDRA, 0xC0);
        via_write(r.via(), VIA_IORA2, 0x80);
        EXPECT_EQ(via_read(r.via(), VIA_IORA2) & 0x3F, 0x1F);
    }
}

TEST(Joystick, KeyboardJoysticks)
{
    Rig r(MACH_ATMOS);
    Machine* m = r.m.get();
    HostSettings keys;
    // The defaults: port A on keyboard joystick 1 (the keypad), port B on nothing.
    EXPECT_EQ(joy_key_event(m, keys, SDLK_KP_8, 1), 1);
    EXPECT_EQ(m->joy.a.up, 1);
    EXPECT_EQ(joy_key_event(m, keys, SDLK_w, 1), 0);
    EXPECT_EQ(joy_key_event(m, keys, SDLK_KP_8, 0), 1);
    EXPECT_EQ(m->joy.a.up, 0);
    // A key bound in both keyboard joysticks moves both ports in one event.
    m->opt.joystick_b = JOY_KBJOY2;
    keys.kbjoy2.fire2 = SDLK_KP_ENTER;
    EXPECT_EQ(joy_key_event(m, keys, SDLK_KP_ENTER, 1), 1);
    EXPECT_EQ(m->joy.a.fire1, 1);
    EXPECT_EQ(m->joy.b.fire2, 1);
    // A key bound twice in one joystick moves both flags.
    keys.kbjoy2.up = SDLK_q;
    keys.kbjoy2.left = SDLK_q;
    EXPECT_EQ(joy_key_event(m, keys, SDLK_q, 1), 1);
    EXPECT_EQ(m->joy.b.up + m->joy.b.left, 2);
    // The mouse and nothing give no input.
    m->opt.joystick_a = JOY_MOUSE;
    m->opt.joystick_b = JOY_NONE;
    EXPECT_EQ(joy_key_event(m, keys, SDLK_KP_4, 1), 0);
    EXPECT_EQ(m->joy.a.left, 0);
    // The Telestrat uses its own pair.
    Rig t(MACH_TELESTRAT);
    t.m->opt.joystick_a = JOY_NONE;
    t.m->opt.telejoy_a = JOY_KBJOY2;
    EXPECT_EQ(joy_key_event(t.m.get(), keys, SDLK_d, 1), 1);
    EXPECT_EQ(t.m->joy.a.right, 1);
}

TEST(Joystick, ControllerAxesAndButtons)
{
    const struct { int axis, value; uint8_t up, down, left, right; } axes[] = {
        {0, -3200, 0, 0, 0, 0}, {0, 3200, 0, 0, 0, 0}, {0, -3201, 0, 0, 1, 0}, {0, 3201, 0, 0, 0, 1},
        {1, -3201, 1, 0, 0, 0}, {1, 32767, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 0},    {2, -32768, 0, 0, 0, 0},
    };
    for (const auto& c : axes) {
        JoyState s{};
        EXPECT_EQ(joy_axis_event(&s, c.axis, c.value), 1);
        EXPECT_EQ(s.up, c.up) << c.axis << " " << c.value;
        EXPECT_EQ(s.down, c.down) << c.axis << " " << c.value;
        EXPECT_EQ(s.left, c.left) << c.axis << " " << c.value;
        EXPECT_EQ(s.right, c.right) << c.axis << " " << c.value;
    }
    for (int button = 0; button < 9; ++button) {
        JoyState s{};
        joy_button_event(&s, button, 1);
        const uint8_t want[3] = {uint8_t(button % 3 == 0), uint8_t(button % 3 == 1), uint8_t(button % 3 == 2)};
        EXPECT_EQ(s.fire1, want[0]) << button;
        EXPECT_EQ(s.fire2, want[1]) << button;
        EXPECT_EQ(s.fire3, want[2]) << button;
        joy_button_event(&s, button, 0);
        EXPECT_EQ(s.fire1 + s.fire2 + s.fire3, 0);
    }
    // Re-opening clears all but fire3.
    Rig r;
    r.m->joy.a = JoyState{1, 1, 1, 1, 1, 1, 1};
    joy_clear(r.m.get());
    EXPECT_EQ(r.m->joy.a.up + r.m->joy.a.fire2, 0);
    EXPECT_EQ(r.m->joy.a.fire3, 1);
}

} // namespace
