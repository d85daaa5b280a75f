// Program entry: settings, then the headless run or the windowed program.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/cmdline.h"
#include "config/config_file.h"
#include "core/machine.h"
#include "core/startup.h"

int main(int argc, char** argv)
{
    setenv("SDL_VIDEO_CENTERED", "center", 1);
    auto m = std::make_unique<Machine>();
    startup_defaults(m.get());
    StartupOptions o;
    startup_options_defaults(&o);
    // The configuration file first, then the command line, whose values win.
    config_load(&o, m.get());
    const int rc = parse_command_line(&o, m.get(), argc, argv);
    if (rc >= 0) return rc;
    if (!o.headless) {
        std::fprintf(stderr, "velmarune: the window is not available in this build yet; running headless.\n");
        o.headless = 1;
    }
    return headless_run(m.get(), &o);
}
