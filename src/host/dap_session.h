#pragma once
// A debugger for editors: the Debug Adapter Protocol served on 127.0.0.1:PORT (--dap PORT) or
// on standard input and output (--dap-stdio), from the windowed program's main loop or, with
// --headless, as a front end of its own without a window.
//
// The machine is set up as for any run; emulation starts only when the client has sent
// configurationDone, so that the breakpoints it set first are hit. Source breakpoints map C and
// assembly lines to addresses through an ld65 debug file (-s FILE ending in .dbg, or the launch
// or attach request's "debugFile"); function breakpoints take a symbol, instruction breakpoints
// an address, data breakpoints a memory address written to (the monitor's memory breakpoints).
// A stop shows the 6502's stack as frames, the registers and flags, the VIA, the AY, the C
// function's locals and the globals; evaluate takes the monitor's expressions, and a line that
// is none runs as a monitor command. Runs at real speed unless the request asks "warp": true.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cmdline.h"
#include "core/machine.h"

// The front end of its own (--headless with --dap or --dap-stdio): serves the client until it
// disconnects. Returns the exit code.
int dap_run(Machine* m, const StartupOptions* o);

// The server inside another front end (the window's main loop): opened after start-up, served
// once per turn of the loop, told of each frame run.
struct DapServer;
struct DapServerFree {
    void operator()(DapServer* d) const;
};
using DapServerPtr = std::unique_ptr<DapServer, DapServerFree>;
// Listens (or takes standard input and output) and reads the debug files among the symbol
// files. Null with `error` set when it cannot listen.
DapServerPtr dap_open(Machine* m, const StartupOptions* o, std::string* error);
// The symbol files that are not ld65 debug files (those are the server's).
std::vector<std::string> dap_other_symbol_files(const std::vector<std::string>& files);
// Answers what has come, waiting at most timeout_ms. 0 once the session is over (a disconnect:
// the program ends).
int dap_serve(DapServer* d, int timeout_ms);
// Whether the client has configured the session (emulation may run), and asked for warp.
int dap_may_run(const DapServer* d);
int dap_warp(const DapServer* d);
// The TCP port it listens on (0 on standard input and output).
int dap_listening_port(const DapServer* d);
// Around each frame run: a stop in it is the client's breakpoint (reported, or passed when its
// condition or hit count says so) or anything else that stops the 6502.
uint64_t dap_frame_begin(DapServer* d);
void dap_frame_end(DapServer* d, uint64_t mark, int frame_done);
// The run's frames are done: the client is told the program ended.
void dap_run_over(DapServer* d);
