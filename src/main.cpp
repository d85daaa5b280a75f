// Program entry: settings, then one of the two front ends: the headless run or the windowed
// program.
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "config/cmdline.h"
#include "config/config_file.h"
#include "core/machine.h"
#include "core/startup.h"
#include "host/dap_session.h"
#include "host/headless.h"
#include "host/host_sdl.h"
#include "host/main_loop.h"
#include "video/render/window.h"

#include <SDL2/SDL.h>

namespace {

int asks_headless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (!strcasecmp(argv[i], "--headless")) return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEO_CENTERED", "center", 1);
    auto m = std::make_unique<Machine>();
    host_hooks_defaults(&m->host);
    // The windowed program has SDL's video before it reads the settings, so that their errors
    // reach message boxes; start-up reports a failure of it.
    if (!asks_headless(argc, argv)) host_begin(m.get());
    startup_defaults(m.get());
    StartupOptions o;
    startup_options_defaults(&o);
    // The desktop's colour depth is the software renderer's until the settings say otherwise.
    if (SDL_WasInit(SDL_INIT_VIDEO)) o.host.sw_depth = render_desktop_depth();
    // The configuration file first, then the command line, whose values win.
    config_load(&o, m.get());
    const int rc = parse_command_line(&o, m.get(), argc, argv);
    if (rc >= 0) {
        host_end(m.get());
        return rc;
    }
    if (o.headless && (o.dap_port >= 0 || o.dap_stdio)) {
        host_end(m.get());
        return dap_run(m.get(), &o);
    }
    if (o.headless) {
        host_end(m.get());
        return headless_run(m.get(), &o);
    }
    host_install(m.get());
    return windowed_run(m.get(), &o);
}
