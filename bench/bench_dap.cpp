// The debugger's cost: the busy BASIC loop of BM_AtmosBusyBasicLoop run frame by frame as the
// debugger's front end runs it, with a client attached over TCP on 127.0.0.1 (initialized,
// launched in warp, configured) and idle, no breakpoint set. Compare its x_real_time with
// BM_AtmosBusyBasicLoop's in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/cmdline.h"
#include "core/emulator.h"
#include "core/machine.h"
#include "core/startup.h"
#include "host/dap_session.h"
#include "support/machine_ptr.h"

namespace {

// Builds one framed message: a header with the body's length in bytes, a blank line, then the
// JSON. The command and arguments are pasted in unescaped, so arguments must already be valid
// JSON. With 1, "initialize" and "{}" the body is 64 bytes, and the header says 64.
std::string request(int seq, const char* command, const char* arguments)
{
    const std::string body = "{\"seq\":" + std::to_string(seq) + ",\"type\":\"request\",\"command\":\"" + command +
                             "\",\"arguments\":" + arguments + "}";
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BM_DapIdleBusyLoop(benchmark::State& state)
{
    MachinePtr m(new Machine{});
    startup_defaults(m.get());
    std::snprintf(m->opt.atmosrom, sizeof m->opt.atmosrom, "%s/roms/basic11b", VM_SHARED_DIR);
    StartupOptions o;
    startup_options_defaults(&o);
    o.type_text = "10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r";
    // No fixed port is asked for; dap_listening_port tells below which one to connect to.
    o.dap_port = 0;
    if (!startup_machine(m.get(), &o)) {
        state.SkipWithError("the Atmos ROM is missing from ../shared/roms");
        return;
    }
    run_frames(m.get(), 300);   // boot, and start the typed program
    // The warm-up of 300 frames and this setting match BM_AtmosBusyBasicLoop, so the two
    // x_real_time figures can be compared.
    m->ula.no_pixels = 1;
    std::string error;
    DapServerPtr d = dap_open(m.get(), &o, &error);
    if (!d) {
        state.SkipWithError(error.c_str());
        return;
    }
    const int port = dap_listening_port(d.get());
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port <= 0 || connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        state.SkipWithError("no connection to the debugger");
        close(client);
        return;
    }
    const std::string hello = request(1, "initialize", "{}") + request(2, "launch", "{\"warp\":true}") +
                              request(3, "configurationDone", "{}");
    if (write(client, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) {}
    // The three requests go out in one write; dap_serve is then called until dap_may_run agrees,
    // at most 100 times, all before timing starts.
    for (int i = 0; i < 100 && !dap_may_run(d.get()); ++i) dap_serve(d.get(), 10);
    long frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            dap_serve(d.get(), 0);
            // The mark is taken before the frame runs. The frame is an argument of dap_frame_end,
            // so it has finished when that call begins.
            const uint64_t mark = dap_frame_begin(d.get());
            dap_frame_end(d.get(), mark, run_one_frame(m.get()));
        }
        frames += 50;
    }
    // Fifty frames are one emulated second: 5000 frames in 2 measured seconds give 100 / 2 = 50.
    state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(frames) / 50.0, benchmark::Counter::kIsRate);
    // The client stays connected through the whole timed loop, as an idle debugger would.
    close(client);
}

} // namespace

BENCHMARK(BM_DapIdleBusyLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
