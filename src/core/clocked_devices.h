#pragma once
// The clocked devices of the lazy scheduler: the chips that count time beside the CPU and are
// clocked only when their next event falls due or something looks at them. Between two events
// a device is clocked in one go, with the same result as cycle by cycle.
//
// Each row of CLOCKED_DEVICES says of one device:
//   fitted      whether this machine has it
//   pending     the cycles it has not been clocked with yet (a member of the Machine)
//   limit       how many may build up before the frame run must clock it; 0 asks again at the
//               next instruction (device_touched)
//   sync        clocks it with that many of its pending cycles
//   quiet       its limit from now on: the quiet time after a sync or an access (retime)
//   polled_irq  its IRQ bit, when the CPU sees it as it polls: its accesses fall inside an
//               instruction's cycles (device_sync_to), it is clocked up to each instruction's
//               first cycle and the poll brings it to the poll point. 0 for a device clocked to
//               the end of each instruction before the instruction executes.
// The table is fixed at compile time and walked by templates: every call in it is a direct
// one, inlined where it is small, and there is no indirect call per instruction. Adding a
// device is one row (and its pending and limit members).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/machine.h"

// While neither of the WD1793's lines can interrupt the CPU, nothing but the CPU's own reads
// of the chip sees its events: the frame run need not stop for them, and the chip catches up
// (byte by byte, each at its own time) at the next access or at the end of the frame.
constexpr unsigned FDC_UNWATCHED_CYCLES = 1u << 20;

struct ClockedDevice {
    bool (*fitted)(const Machine*);
    unsigned Machine::*pending;
    unsigned Machine::*limit;
    void (*sync)(Machine*, unsigned cycles);
    unsigned (*quiet)(Machine*);
    uint8_t polled_irq;
};

namespace clocked {

inline bool always(const Machine*) { return true; }
inline bool telestrat(const Machine* m) { return m->type == MACH_TELESTRAT; }
inline bool fdc_fitted(const Machine* m) { return m->fdc_fitted != 0; }
inline bool serial_fitted(const Machine* m) { return m->serial.fitted != 0; }

// The machine's own countdowns driven by the main VIA's clocking (printer, tape, VSync): how
// many cycles may pass in one clocking without one of them missing its moment.
inline unsigned machine_quiet_cycles(const Machine* m)
{
    unsigned quiet = tape_quiet_cycles(m);
    if (m->printer_ack_delay > 0 && static_cast<unsigned>(m->printer_ack_delay) < quiet) quiet = m->printer_ack_delay;
    if (m->printer_idle_timer > 0 && static_cast<unsigned>(m->printer_idle_timer) < quiet) quiet = m->printer_idle_timer;
    return quiet;
}

inline void via_sync(Machine* m, unsigned cycles) { via_clock(&m->via, cycles); }
inline unsigned via_quiet(Machine* m)
{
    const unsigned a = via_quiet_cycles(&m->via), b = machine_quiet_cycles(m);
    return a < b ? a : b;
}

inline void via2_sync(Machine* m, unsigned cycles) { via_clock(&m->via2, cycles); }
inline unsigned via2_quiet(Machine* m) { return via_quiet_cycles(&m->via2); }

// The clocking answers the chip's quiet time after it: the time to its next event.
inline void fdc_sync(Machine* m, unsigned cycles) { m->fdc_due = static_cast<unsigned>(fdc_clock(&m->fdc, static_cast<int>(cycles))); }
inline unsigned fdc_quiet(Machine* m) { return disk_fdc_interrupts(m) ? m->fdc_due : FDC_UNWATCHED_CYCLES; }

// The serial card's ACIA: its bit timing, and the back-end it hands bytes to.
inline void serial_sync(Machine* m, unsigned cycles) { serial_card_clock(m, cycles); }
inline unsigned serial_quiet(Machine* m) { return serial_card_quiet(m); }

} // namespace clocked

// Rows, by number.
enum ClockedDeviceId : int {
    DEV_VIA = 0,    // the main VIA (every machine)
    DEV_VIA2 = 1,   // the Telestrat's second VIA
    DEV_FDC = 2,    // the WD1793 of a disk interface
    DEV_SERIAL = 3, // the serial card's ACIA
    DEVICE_COUNT
};

inline constexpr ClockedDevice CLOCKED_DEVICES[DEVICE_COUNT] = {
    {clocked::always, &Machine::via_pending, &Machine::via_limit, clocked::via_sync, clocked::via_quiet, IRQ_VIA},
    {clocked::telestrat, &Machine::via2_pending, &Machine::via2_limit, clocked::via2_sync, clocked::via2_quiet, IRQ_VIA2},
    {clocked::fdc_fitted, &Machine::fdc_pending, &Machine::fdc_limit, clocked::fdc_sync, clocked::fdc_quiet, 0},
    {clocked::serial_fitted, &Machine::serial_pending, &Machine::serial_limit, clocked::serial_sync, clocked::serial_quiet, 0},
};

// Calls f(std::integral_constant<int, D>) for every row D in order; the row is a constant there.
template <class F, int... D> [[gnu::always_inline]] inline void for_each_device(F&& f, std::integer_sequence<int, D...>)
{
    (f(std::integral_constant<int, D>{}), ...);
}
template <class F> [[gnu::always_inline]] inline void for_each_device(F&& f)
{
    for_each_device(f, std::make_integer_sequence<int, DEVICE_COUNT>{});
}

// Clocks device D with `cycles` of its pending cycles and works out its limit again.
template <int D> [[gnu::always_inline]] inline void device_advance(Machine* m, unsigned cycles)
{
    constexpr ClockedDevice d = CLOCKED_DEVICES[D];
    d.sync(m, cycles);
    m->*d.pending -= cycles;
    m->*d.limit = d.quiet(m);
}

// Device D's state was changed from outside: clock it at the next instruction again.
template <int D> inline void device_touched(Machine* m) { m->*CLOCKED_DEVICES[D].limit = 0; }
// Device D was read or written by the instruction being executed (brought first to the
// access's cycle): its next event worked out again at once, so that the run goes on unless it
// now falls due.
template <int D> inline void device_retime(Machine* m) { m->*CLOCKED_DEVICES[D].limit = CLOCKED_DEVICES[D].quiet(m); }

// While the CPU's run loop runs (Machine::in_run), the devices' pending counts, the AY's time
// and the raster countdown lag behind the cycle count by the cycles run since run_base:
// catch_up hands them out at once, the same as clocking them instruction by instruction,
// since no event falls within them.
[[gnu::always_inline]] inline void catch_up(Machine* m)
{
    const uint32_t cycles = m->cpu.cycle_count - m->run_base;
    if (!cycles) return;
    m->run_base = m->cpu.cycle_count;
    for_each_device([&](auto id) {
        constexpr ClockedDevice d = CLOCKED_DEVICES[id];
        if (d.fitted(m)) m->*d.pending += cycles;
    });
    ay_tick(&m->ay, cycles);
    m->cpu.raster_cycles -= static_cast<int>(cycles);
}

// Brings device D up to the current cycle; every access to it from outside the frame run's
// clocking goes through this first. A device that is not fitted is left alone.
template <int D> void device_sync(Machine* m);
// For a polled device: brings it to the cycle of an access by the instruction being executed,
// `back` cycles short of the end of its cycles (1: an access in its last cycle). The CPU's IRQ
// poll in that instruction is kept when the device passes it.
template <int D> void device_sync_to(Machine* m, unsigned back);
// Every fitted device brought up to the current cycle.
void devices_sync(Machine* m);

// The WD1793's own ways in: brought up to the current cycle before the CPU reads or writes it
// (fdc_sync), or only when its next event falls due by now (fdc_sync_due): enough before a
// read of what changes only at its events (the track, sector and data registers, the INTRQ and
// DRQ lines), and much cheaper in a program's polling loop.
inline void fdc_sync(Machine* m) { device_sync<DEV_FDC>(m); }

// Returns whether the chip was clocked.
inline bool fdc_sync_due(Machine* m)
{
    // The run's cycles are counted without handing them out: most polls find nothing due. No
    // controller fitted: fdc_sync leaves it at that.
    const unsigned ran = m->in_run ? m->cpu.cycle_count - m->run_base : 0;
    if (m->fdc_pending + ran < m->fdc_due) return false;
    fdc_sync(m);
    return true;
}

// A read of the controller by the instruction being executed, brought up to date when its next
// event is due. It is a quiet access for the run loop (cpu_access_quiet) unless the clocking
// raised an interrupt request or the chip's events are watched: the run's budget, worked out
// before, still ends no later than it must.
inline void fdc_sync_poll(Machine* m)
{
    const uint8_t irq = m->cpu.irq_lines;
    const int nmi = m->cpu.nmi_line;
    if (!fdc_sync_due(m) ||
        (m->fdc_limit == FDC_UNWATCHED_CYCLES && irq == m->cpu.irq_lines && nmi == m->cpu.nmi_line))
        cpu_access_quiet(&m->cpu);
}
inline void fdc_touched(Machine* m)
{
    m->fdc_limit = 0;
    m->fdc_due = 0;
}

// The serial card's ACIA brought up to the current cycle (before the CPU reads or writes it,
// and at the end of each frame, when its back-end looks at the host).
inline void serial_sync(Machine* m) { device_sync<DEV_SERIAL>(m); }

// An event of a device falls before the point `back` cycles short of the end of the
// instruction.
inline bool device_event_before(unsigned pending, unsigned limit, unsigned back)
{
    return pending > back && pending - back >= limit;
}
