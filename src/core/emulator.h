#pragma once
// The frame run: the 6502 interleaved with the other chips, instruction by instruction, and
// the ULA producing one raster line every 64 cycles.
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

// Brings the VIAs up to the current cycle; every access to a VIA from outside the frame run's
// clocking goes through these first.
void via_sync(Machine* m);
void via2_sync(Machine* m);
// Brings a VIA to the cycle of an access by the instruction being executed: `back` cycles
// short of the end of its cycles (1: an access in its last cycle). The CPU's IRQ poll in that
// instruction is kept when the VIA passes it.
void via_sync_to(Machine* m, unsigned back);
void via2_sync_to(Machine* m, unsigned back);
// A VIA's state was changed from outside: clock it at the next instruction again.
inline void via_touched(Machine* m) { m->via_limit = 0; }
inline void via2_touched(Machine* m) { m->via2_limit = 0; }
// A VIA was read or written by the instruction being executed (brought first to the access's
// cycle): its next event, and the machine's countdowns the main VIA's clocking drives, worked
// out again at once, so that the run goes on unless one now falls due.
void via_retime(Machine* m);
void via2_retime(Machine* m);

// The same for the WD1793 of a disk interface: brought up to the current cycle before the CPU
// reads or writes it, and its next event worked out again after.
void fdc_sync(Machine* m);
// The same, but the chip is clocked only when its next event falls due by now: enough before
// a read of what changes only at its events (the track, sector and data registers, the INTRQ
// and DRQ lines), and much cheaper in a program's polling loop.
// While neither of the WD1793's lines can interrupt the CPU, nothing but the CPU's own reads
// of the chip sees its events: the frame run need not stop for them, and the chip catches up
// (byte by byte, each at its own time) at the next access or at the end of the frame.
constexpr unsigned FDC_UNWATCHED_CYCLES = 1u << 20;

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
void serial_sync(Machine* m);

inline void fdc_touched(Machine* m)
{
    m->fdc_limit = 0;
    m->fdc_due = 0;
}
