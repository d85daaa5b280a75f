// The debugger for editors with the window: the same session as over TCP headless, against
// the windowed program on a private X server; a stop shows the monitor in the window.
#include <gtest/gtest.h>

#include "support/dap_session.h"
#include "support/x_window.h"
#include "support/xvfb.h"

namespace {

struct DapGui : DapSession {};

TEST_F(DapGui, TheWindowedProgramServesTheDebugger)
{
    Xvfb x;
    std::string err;
    if (!x.start(&err)) {
        if (find_in_path("Xvfb").empty()) GTEST_SKIP() << err;
        FAIL() << err;
    }
    std::vector<std::string> argv = {VM_PROGRAM, "-R", "soft", "--dap", "0"};
    for (const std::string& a : program_args()) argv.push_back(a);
    BackgroundProgram p;
    ASSERT_TRUE(p.start(argv, dir.path,
                        {"DISPLAY=" + x.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}));
    const int port = port_of(p);
    ASSERT_GT(port, 0) << p.err();
    expect_whole_session(client(std::to_string(port), "-"));
    EXPECT_TRUE(p.wait(20000)) << "the program went on after the client disconnected";
    EXPECT_EQ(p.exit_code, 0) << p.err();
}

} // namespace
