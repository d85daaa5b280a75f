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
// (core/clocked_devices.h), which the devices' own accesses use; the frame run above hands
// them their cycles.
