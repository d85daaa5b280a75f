// The host's settings: the configuration file and the command line leave them in the start-up
// options, never in the machine, and the host session's display options come from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/cmdline.h"
#include "config/config_file.h"
#include "core/machine.h"
#include "host/host_session.h"
#include "video/render/render_ops.h"

namespace {

TEST(HostSettings, TheFileAndTheCommandLineSetThemForTheSession)
{
    Machine m{};
    StartupOptions o;
    startup_options_defaults(&o);
    const Options before = m.opt;
    const std::string text = "hwsurface = no\nswdepth = 32\naratio = yes\nhstretch = yes\npalghosting = yes\n"
                             "disable_menuscheme = yes\nkbjoy1_up = 'q'\n";
    config_parse_text(&o, &m, text.data(), text.size());
    std::string args[] = {"velmarune", "-f", "--scanlines", "on"};
    char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    ASSERT_EQ(parse_command_line(&o, &m, static_cast<int>(std::size(args)), argv), -1);
    EXPECT_EQ(std::memcmp(&before, &m.opt, sizeof before), 0) << "the machine's settings are left alone";

    HostSession s;
    s.settings = o.host;
    display_options_from_settings(&s);
    EXPECT_EQ(s.disp.fullscreen, 1);
    EXPECT_EQ(s.disp.hwsurface, 0);
    EXPECT_EQ(s.disp.sw_depth, 32);
    EXPECT_EQ(s.disp.scanlines, 1);
    EXPECT_EQ(s.disp.aratio, 1);
    EXPECT_EQ(s.disp.hstretch, 1);
    EXPECT_EQ(s.disp.palghosting, 1);
    EXPECT_EQ(s.settings.disable_menuscheme, 1);
    EXPECT_EQ(s.settings.kbjoy1.up, SDLK_q);
    EXPECT_EQ(s.settings.kbjoy2.fire1, SDLK_SPACE) << "a key the file leaves keeps its default";
}

// Without any setting the session gets the built-in defaults.
TEST(HostSettings, DefaultsAreTheBuiltInOnes)
{
    StartupOptions o;
    startup_options_defaults(&o);
    EXPECT_EQ(o.host.fullscreen, 0);
    EXPECT_EQ(o.host.hwsurface, 1);
    EXPECT_EQ(o.host.sw_depth, 16);
    EXPECT_EQ(o.host.kbjoy1.up, SDLK_KP_8);
    EXPECT_EQ(o.host.kbjoy1.fire3, SDLK_KP_MINUS);
    EXPECT_EQ(o.host.kbjoy2.fire3, 0);
}

} // namespace
