// The desktop program's costs: one displayed frame per renderer (composition and present, with
// every row changed), and the share of one core the program takes running the Atmos at real
// speed, and the busy BASIC loop in warp in the window. They need an X server: the benchmark
// starts its own Xvfb, and skips without one.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/cmdline.h"
#include "core/machine.h"
#include "host/host_session.h"
#include "core/startup.h"
#include "gui/gui.h"
#include "gui/menus.h"
#include "host/emu_event.h"
#include "host/frame_pacing.h"
#include "host/main_loop.h"
#include "support/run_program.h"
#include "support/xvfb.h"
#include "video/render/render_ops.h"
#include "video/render/window.h"

namespace {

Xvfb* shared_display(std::string* why)
{
    static Xvfb x;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!x.start(&failure)) return nullptr;
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    *why = failure;
    return x.display.empty() ? nullptr : &x;
}

// A run directory with the Atmos ROM and the GUI images; "" when the ROM is missing.
std::string run_dir(const TempDir& dir)
{
    std::string missing;
    if (!link_shared_roms(dir.path, {"basic11b"}, &missing)) return "";
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::string(VM_SOURCE_DIR) + "/images", dir.path + "/images", ec);
    return ec ? "" : dir.path;
}

// The X server and a run directory in `dir`; "" (and the benchmark skipped) without them.
std::string ready_to_run(benchmark::State& state, const TempDir& dir)
{
    std::string why;
    if (!shared_display(&why)) {
        state.SkipWithError(("no X server: " + why).c_str());
        return "";
    }
    const std::string path = run_dir(dir);
    if (path.empty()) state.SkipWithError("the Atmos ROM is missing from ../shared/roms");
    return path;
}

void draw_frame(benchmark::State& state, int mode)
{
    TempDir dir;
    const std::string path = ready_to_run(state, dir);
    if (path.empty()) return;
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
    auto m = std::make_unique<Machine>();
    HostSession s;
    startup_defaults(m.get());
    session_init(&s, m.get());
    StartupOptions o;
    startup_options_defaults(&o);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !startup_machine(m.get(), &o) || !gui_init(&s, mode) ||
        s.render_mode != mode) {
        state.SkipWithError("the renderer did not start");
    } else {
        s.gui.statusbar_mode = 0;
        for (auto _ : state) {
            ula_mark_all_dirty(m.get());
            s.statusbar_dirty = 1;
            draw_screen(&s);
        }
        gui_shutdown(&s);
        render_teardown(&s);
    }
    shutdown_all(m.get());
    SDL_Quit();
    std::filesystem::current_path(old);
}

void BM_DisplayedFrameSoftware(benchmark::State& state) { draw_frame(state, RENDER_SOFT); }
void BM_DisplayedFrameOpenGL(benchmark::State& state) { draw_frame(state, RENDER_OPENGL); }

// The program at real speed for 250 frames (five seconds): its CPU time over the wall time.
void BM_RealSpeedCoreShare(benchmark::State& state)
{
    TempDir dir;
    const std::string path = ready_to_run(state, dir);
    if (path.empty()) return;
    double share = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(path.c_str()) != 0) _exit(127);
            execl(VM_PROGRAM, VM_PROGRAM, "--frames", "250", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage use{};
        wait4(pid, &status, 0, &use);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program did not run");
            return;
        }
        share = 100.0 * cpu / wall;
    }
    state.counters["core_share_percent"] = share;
}

uint64_t clock_us()
{
    static const uint64_t per_second = SDL_GetPerformanceFrequency();
    const uint64_t t = SDL_GetPerformanceCounter();
    return t / per_second * 1000000u + t % per_second * 1000000u / per_second;
}

// The busy BASIC loop of BM_AtmosBusyBasicLoop in warp speed, in the program's own main loop
// with a real window (software rendering): frames per second as a multiple of real time.
void BM_WindowWarpBusyLoop(benchmark::State& state)
{
    TempDir dir;
    const std::string path = ready_to_run(state, dir);
    if (path.empty()) return;
    const std::string old = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
    auto m = std::make_unique<Machine>();
    startup_defaults(m.get());
    HostSession s;
    session_init(&s, m.get());
    menus_init(&s);
    emu_hotkeys_init(&s.keys);
    s.now_us = clock_us;
    StartupOptions o;
    startup_options_defaults(&o);
    o.render_mode = RENDER_SOFT;
    o.type_text = "10 A=A+1:B=SIN(A)*2:PRINT A;B\r20 GOTO 10\rRUN\r";
    s.options = &o;
    if (!windowed_startup(&s, &o)) {
        state.SkipWithError("the window did not open");
    } else {
        pacing_start(&s, SDL_GetTicks());
        s.redraw_pending = 1;
        warp_toggle(&s, 0);
        s.frame_limit = 300;   // boot, and start the typed program
        main_loop_run(&s);
        long frames = 0;
        for (auto _ : state) {
            s.frame_limit = s.frames_run + 500;
            main_loop_run(&s);
            frames += 500;
        }
        state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(frames) / 50.0, benchmark::Counter::kIsRate);
    }
    windowed_shutdown(&s);
    std::filesystem::current_path(old);
}

} // namespace

BENCHMARK(BM_WindowWarpBusyLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DisplayedFrameSoftware)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_DisplayedFrameOpenGL)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_RealSpeedCoreShare)->Unit(benchmark::kSecond)->Iterations(1);
