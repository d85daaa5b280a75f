#include "tape/tape_transport.h"

#include "core/machine.h"

void tape_rewind(Machine*) {}

void tape_tick(Machine* m, unsigned cycles)
{
    UlaState& u = m->ula;
    if (u.vsync_count > 0) {
        u.vsync_count -= static_cast<int>(cycles);
        if (u.vsync_count < 0) u.vsync_count = 0;
    }
    if (m->opt.vsynchack) {
        const int level = (u.vsync_count >= 1 && u.vsync_count <= 260) ? 0 : 1;
        if (level != m->via.cb1) via_set_cb1(&m->via, level);
    }
}

void tape_set_motor(Machine* m, int on) { m->tape_motor = on; }

void tape_output_pb7(Machine*) {}

void tape_traps(Machine*) {}

unsigned tape_quiet_cycles(const Machine* m)
{
    // The VSync hack changes CB1 when the countdown passes 260 and when it reaches 0.
    const int v = m->ula.vsync_count;
    if (!m->opt.vsynchack || v <= 0) return 0x7FFFFFFF;
    return static_cast<unsigned>(v > 260 ? v - 260 : v);
}
