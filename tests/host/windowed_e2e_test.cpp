// The windowed program started without a display, and on SDL's window-less drivers.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/run_dir.h"
#include "support/run_program.h"

namespace {

struct WindowedCase {
    const char* name;
    std::vector<std::string> env;
    int exit_code;
    const char* err_text;   // must appear on standard error; null: anything
};

const WindowedCase WINDOWED_CASES[] = {
    {"no_display", {"DISPLAY=", "SDL_VIDEODRIVER=x11"}, 1, "run with --headless"},
    // The display libraries behind SDL keep some memory until the process ends; the sanitizer
    // build would count that as our leak.
    {"windowless_driver_by_name", {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"}, 0, nullptr},
};

TEST(WindowedProgram, StartsOrSaysWhyNot)
{
    for (const WindowedCase& c : WINDOWED_CASES) {
        TempDir dir;
        std::string missing;
        if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
        const ProgramResult r = run_program({VM_PROGRAM, "--frames", "20"}, dir.path, c.env, 60);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
        if (c.err_text) {
            EXPECT_NE(r.err.find(c.err_text), std::string::npos) << c.name << ": " << r.err;
        }
    }
}

// No sound device, or SDL's dummy driver, which plays nothing: one line says so and the
// machine runs its frames all the same.
TEST(WindowedProgram, RunsSilentlyWithoutASoundDevice)
{
    const char* drivers[] = {"dummy", "no_such_driver"};
    for (const char* driver : drivers) {
        TempDir dir;
        std::string missing;
        if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
        const ProgramResult r =
            run_program({VM_PROGRAM, "--frames", "150", "--screen-text", "-"}, dir.path,
                        {"SDL_VIDEODRIVER=offscreen", std::string("SDL_AUDIODRIVER=") + driver, "ASAN_OPTIONS=detect_leaks=0"}, 60);
        EXPECT_EQ(r.exit_code, 0) << driver << ": " << r.err;
        EXPECT_NE(r.out.find("ORIC EXTENDED BASIC"), std::string::npos) << driver << ": the machine ran\n" << r.out;
        size_t lines = 0, pos = 0;
        while ((pos = r.err.find("no sound device", pos)) != std::string::npos) {
            ++lines;
            ++pos;
        }
        EXPECT_EQ(lines, 1u) << driver << ": " << r.err;
    }
}

} // namespace

namespace {

// 1 once the process catches `sig` (its handler is installed), read from /proc.
bool catches(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }
    return false;
}

// SIGTERM or SIGINT ends the windowed program as a quit does, in the monitor and while it
// emulates: its end-of-run outputs are written and it exits with code 0, not killed.
TEST(WindowedProgram, SigtermAndSigintEndItAsAQuitDoes)
{
    struct Case { int sig; std::vector<std::string> args; };
    const Case cases[] = {
        {SIGTERM, {}},
        {SIGINT, {}},
        {SIGTERM, {"-b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sig) + (c.args.empty() ? "" : " " + c.args[0]));
        TempDir dir;
        std::string missing;
        if (!make_atmos_run_dir(dir.path, &missing)) GTEST_SKIP() << "missing " << missing;
        std::vector<std::string> a = {VM_PROGRAM, "--frames", "100000000", "--screen-text", "screen.txt"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0 || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
                _exit(127);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        bool ready = false;
        for (int tries = 0; tries < 3000 && !ready; ++tries) {
            ready = catches(pid, c.sig);
            if (!ready) usleep(10000);
        }
        usleep(200000);   // the frames are running, or the monitor waits for keys
        kill(pid, c.sig);
        int status = 0;
        int waited = 0;
        while (waitpid(pid, &status, WNOHANG) == 0 && waited++ < 3000) usleep(10000);
        if (waited > 3000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ready) << "the program never caught the signal";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by itself, not by the signal";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(file_exists(dir.path + "/screen.txt")) << "the end-of-run outputs were written";
    }
}

} // namespace
