#pragma once
// The frame run: the 6502 interleaved with the other chips, instruction by instruction, and
// the ULA producing one raster line every 64 cycles.
#include "core/clocked_devices.h"
#include "core/machine.h"

// Runs until the frame ends (returns 1) or emulation stops (a breakpoint, a halting opcode, a
// hotkey: returns 0, and the next call goes on with the same frame).
int run_frame(Machine* m);
// The same with the CPU overclocked: overclock_mult (1 << overclock_shift) instructions for each
// slice of chip time, the chips clocked with their cycles shifted right by overclock_shift.
int run_frame_overclocked(Machine* m);
// One of the two, as the overclock setting says.
int run_one_frame(Machine* m);
// Runs `frames` whole frames, without a window (nothing waits for a redraw), or until emulation
// stops (a breakpoint or a halting opcode); returns the frames completed.
long run_frames(Machine* m, long frames);
// One instruction as the monitor steps it: no breakpoint checks (so a step always moves past a
// breakpoint at the PC), the tape traps, the chips clocked with its cycles, the raster line
// when one is due. Returns the instruction's cycles. A halting opcode just stays where it is.
int emu_step(Machine* m);
// Stops emulation and switches to the monitor.
void enter_monitor(Machine* m);

// The chips beside the CPU are clocked lazily, from the table of clocked devices
// (core/clocked_devices.h): device_sync<D> before anything outside the frame run's clocking
// looks at one, device_sync_to<D> for an access by the instruction being executed,
// device_retime<D> after it, device_touched<D> when its state was changed from outside.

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
// The serial card's ACIA brought up to the current cycle (before the CPU reads or writes it,
// and at the end of each frame, when its back-end looks at the host).
inline void serial_sync(Machine* m) { device_sync<DEV_SERIAL>(m); }

inline void fdc_touched(Machine* m)
{
    m->fdc_limit = 0;
    m->fdc_due = 0;
}
