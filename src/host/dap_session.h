#pragma once
// A debugger for editors: the Debug Adapter Protocol served on 127.0.0.1:PORT (--dap PORT) or
// on standard input and output (--dap-stdio), as its own front end without a window.
//
// The machine is set up as for any run; emulation starts only when the client has sent
// configurationDone, so that the breakpoints it set first are hit. Source breakpoints map C and
// assembly lines to addresses through an ld65 debug file (-s FILE ending in .dbg, or the launch
// or attach request's "debugFile"); function breakpoints take a symbol, instruction breakpoints
// an address, data breakpoints a memory address written to (the monitor's memory breakpoints).
// A stop shows the 6502's stack as frames, the registers and flags, the VIA, the AY, the C
// function's locals and the globals; evaluate takes the monitor's expressions, and a line that
// is none runs as a monitor command. Runs at real speed unless the request asks "warp": true.
#include "config/cmdline.h"
#include "core/machine.h"

// Serves the client until it disconnects or the run's frames are done. Returns the exit code.
int dap_run(Machine* m, const StartupOptions* o);
