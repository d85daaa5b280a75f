#pragma once
// The frame run: the 6502 interleaved with the other chips, instruction by instruction, and
// the ULA producing one raster line every 64 cycles.
struct Machine;

// Run until a frame ends (`frame_done`) or the window must be refreshed (`redraw_pending`).
void run_frame(Machine* m, int* frame_done, int* redraw_pending);
void run_frame_overclocked(Machine* m, int* frame_done, int* redraw_pending);
// Stops emulation and switches to the monitor.
void enter_monitor(Machine* m);
