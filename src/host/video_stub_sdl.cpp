// A plain 640 x 480 window that shows nothing, standing in for the renderers.
#include <SDL2/SDL.h>

#include "core/host_hooks.h"
#include "host/video_api.h"

namespace {

SDL_Window* plain_window = nullptr;

} // namespace

int gui_init(Machine* m, int)
{
    plain_window = SDL_CreateWindow("Velmarune", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    if (!plain_window) {
        show_error(m, "SDL video failed\n");
        return 0;
    }
    return 1;
}

void gui_shutdown(Machine*)
{
    if (plain_window) SDL_DestroyWindow(plain_window);
    plain_window = nullptr;
}

void draw_screen(Machine*) {}

int take_screenshot(Machine*) { return 0; }

void render_toggle_fullscreen(Machine*) {}
