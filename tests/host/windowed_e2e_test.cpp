// The windowed program started without a display, and on SDL's window-less drivers.
#include <gtest/gtest.h>

#include <string>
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
