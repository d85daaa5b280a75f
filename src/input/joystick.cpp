/*
 * Turns host key, axis and button events into seven flags per port, and those flags into
 * active-low levels on VIA input pins. The event functions and joy_clear only write flags.
 * joy_update reads the flags of both ports together with the select lines the machine drives, and
 * hands the result to the VIA. A changed flag or select line therefore reaches the pins only at
 * the next joy_update.
 */
#include "input/joystick.h"

#include "core/machine.h"

namespace {

constexpr int AXIS_DEAD_ZONE = 3200;

// Which bit each direction and fire1 pulls low, per wiring.
struct JoyLines {
    uint8_t up, down, left, right, fire1;
};
constexpr JoyLines ALTAI_LINES = {0x10, 0x08, 0x01, 0x02, 0x20};
constexpr JoyLines IJK_LINES = {0x10, 0x08, 0x02, 0x01, 0x04};   // the Telestrat's port B too

// Each set flag clears its bit and no bit is ever raised, so calls can be chained to merge both
// ports on shared lines. With IJK_LINES, left and fire1 take 0xDF to 0xDD and then 0xD9. fire2 and
// fire3 are not looked at here.
uint8_t pull(uint8_t v, const JoyState& s, const JoyLines& l)
{
    if (s.up) v &= static_cast<uint8_t>(~l.up);
    if (s.down) v &= static_cast<uint8_t>(~l.down);
    if (s.left) v &= static_cast<uint8_t>(~l.left);
    if (s.right) v &= static_cast<uint8_t>(~l.right);
    if (s.fire1) v &= static_cast<uint8_t>(~l.fire1);
    return v;
}

// A keyboard joystick's bindings against a key: every match moves its flag.
int key_to_state(const KbJoyKeys& k, JoyState* s, SDL_Keycode key, int down)
{
    const uint8_t level = down ? 1 : 0;
    int taken = 0;
    const SDL_Keycode keys[7] = {k.up, k.down, k.left, k.right, k.fire1, k.fire2, k.fire3};
    uint8_t* flags[7] = {&s->up, &s->down, &s->left, &s->right, &s->fire1, &s->fire2, &s->fire3};
    // No early exit: a key bound to two directions or buttons must move both flags, on release as
    // well as on press.
    for (int i = 0; i < 7; ++i)
        if (keys[i] == key) {
            *flags[i] = level;
            taken = 1;
        }
    return taken;
}

int port_key(const HostSettings& keys, int source, JoyState* s, SDL_Keycode key, int down)
{
    if (source == JOY_KBJOY1) return key_to_state(keys.kbjoy1, s, key, down);
    if (source == JOY_KBJOY2) return key_to_state(keys.kbjoy2, s, key, down);
    return 0;
}

void telestrat_update(Machine* m)
{
    Via6522* v = &m->via2;
    // Without an output hook the select bits read as 0, so neither port is selected and no pins
    // are written.
    const uint8_t s = v->port_b_output ? v->port_b_output(v) : 0;
    uint8_t pa = 0xFF, pb = 0xFF;
    const bool a = (s & 0x80) != 0, b = (s & 0x40) != 0;
    if (a) {
        pb = pull(pb, m->joy.a, IJK_LINES);
        if (m->joy.a.fire2) pa &= 0x7F;
        if (m->joy.a.fire3) pa &= 0xDF;
    }
    if (b) pb = pull(pb, m->joy.b, IJK_LINES);
    if (a && v->set_port_a_inputs) v->set_port_a_inputs(v, 0xFF, pa);
    if ((a || b) && v->set_port_b_inputs) v->set_port_b_inputs(v, 0xFF, pb);
}

} // namespace

void joy_sources(const Machine* m, int* a, int* b)
{
    const bool tele = m->type == MACH_TELESTRAT || (m->type == MACH_ATMOS && m->twilighte_enabled);
    *a = tele ? m->opt.telejoy_a : m->opt.joystick_a;
    *b = tele ? m->opt.telejoy_b : m->opt.joystick_b;
}

void joy_clear(Machine* m)
{
    for (JoyState* s : {&m->joy.a, &m->joy.b}) {
        // The reset below zeroes all seven flags, so fire3 has to be carried across it.
        const uint8_t fire3 = s->fire3;
        *s = JoyState{};
        s->fire3 = fire3;
    }
}

int joy_key_event(Machine* m, const HostSettings& keys, SDL_Keycode key, int down)
{
    int a, b;
    joy_sources(m, &a, &b);
    // Both ports are tried before the results are joined; a short-circuit would leave port B
    // unchanged when both ports use the same keyboard joystick.
    const int took_a = port_key(keys, a, &m->joy.a, key, down);
    const int took_b = port_key(keys, b, &m->joy.b, key, down);
    return took_a | took_b;
}

int joy_axis_event(JoyState* s, int axis, int value)
{
    // Both flags of the axis are rewritten by each event, so a swing from one side to the other,
    // or back to centre, releases the old direction. The limits are exclusive: -3200 is still
    // centred, -3201 is left.
    if (axis == 0) {
        s->left = value < -AXIS_DEAD_ZONE;
        s->right = value > AXIS_DEAD_ZONE;
    } else if (axis == 1) {
        s->up = value < -AXIS_DEAD_ZONE;
        s->down = value > AXIS_DEAD_ZONE;
    }
    return 1;
}

int joy_button_event(JoyState* s, int button, int down)
{
    // The double modulo keeps the index within 0 to 2 even for a negative button: 4 gives fire2,
    // -1 gives fire3.
    uint8_t* fire[3] = {&s->fire1, &s->fire2, &s->fire3};
    *fire[(button % 3 + 3) % 3] = down ? 1 : 0;
    return 1;
}

void joy_update(Machine* m)
{
    if (m->type == MACH_ATMOS && m->twilighte_enabled) return;
    if (m->type == MACH_TELESTRAT) {
        telestrat_update(m);
        return;
    }
    Via6522* v = &m->via;
    bool applies = false;
    uint8_t value = 0xFF;
    if (m->opt.joyinterface == JOYIF_ALTAI_PASE || m->opt.joyinterface == JOYIF_IJK) {
        const uint8_t p = v->port_a_output ? v->port_a_output(v) : 0;
        if (m->opt.joyinterface == JOYIF_ALTAI_PASE) {
            if (p & 0x80) {
                value = pull(value, m->joy.a, ALTAI_LINES);
                applies = true;
            }
            if (p & 0x40) {
                value = pull(value, m->joy.b, ALTAI_LINES);
                applies = true;
            }
        } else {
            const uint8_t pb = v->port_b_output ? v->port_b_output(v) : 0;
            // IJK is powered through PB4 driven low.
            if ((v->ddrb & 0x10) && !(pb & 0x10)) {
                applies = true;
                value = 0xDF;
                // With both select bits high neither port is merged, and the idle 0xDF goes out as
                // it is.
                if ((p & 0xC0) != 0xC0) {
                    if (p & 0x40) value = pull(value, m->joy.a, IJK_LINES);
                    if (p & 0x80) value = pull(value, m->joy.b, IJK_LINES);
                }
            }
        }
    }
    Ay8912& ay = m->ay;
    if (applies) {
        if (v->set_port_a_inputs) v->set_port_a_inputs(v, 0xFF, value);
        // Marks the AY's value as displaced, so that the branch below puts it back once when the
        // interface stops applying and then leaves the pins alone.
        ay.ay_port_a_driven = 0;
    } else if (!ay.ay_port_a_driven) {
        if (v->set_port_a_inputs) v->set_port_a_inputs(v, 0xFF, ay.ay_port_a_value);
        ay.ay_port_a_driven = 1;
    }
}
