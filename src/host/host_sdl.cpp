#include "host/host_sdl.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/machine.h"
#include "host/audio_sdl.h"
#include "host/serial_posix.h"

namespace {

// Start-up errors ("Velmarune") have no owner window; requests belong to the main window.
SDL_Window* owner_for(const char* title)
{
    if (std::strcmp(title, "Velmarune") == 0) return nullptr;
    return SDL_GetKeyboardFocus();
}

int windowless_driver(const char* driver)
{
    return !driver || strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0;
}

// A box needs a window system; SDL's window-less drivers have none to show it on.
int can_show_box() { return SDL_WasInit(SDL_INIT_VIDEO) && !windowless_driver(SDL_GetCurrentVideoDriver()); }

// SDL draws a box owned by an X11 window itself, with the server's core fonts; a server
// without them (a bare Xvfb, some minimal desktops) refuses it. Without an owner SDL may use
// the desktop's own dialog program instead, so that is tried before giving up.
int show_box(SDL_MessageBoxData box, int* button)
{
    if (SDL_ShowMessageBox(&box, button) == 0) return 0;
    if (!box.window) return -1;
    box.window = nullptr;
    return SDL_ShowMessageBox(&box, button);
}

void host_message(Machine*, const char* title, const char* text)
{
    if (!can_show_box()) {
        host_print_box(title, text);
        return;
    }
    const SDL_MessageBoxButtonData ok = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"};
    const SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, owner_for(title), title, text, 1, &ok, nullptr};
    int button = 0;
    if (show_box(box, &button) != 0) host_print_box(title, text);
}

int host_yes_no(Machine*, const char* title, const char* text)
{
    if (!can_show_box()) {
        host_print_box(title, text);
        return 0;
    }
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, owner_for(title), title, text, 2, buttons, nullptr};
    int button = 0;
    if (show_box(box, &button) != 0) {
        host_print_box(title, text);
        return 0;
    }
    return button == 1;
}

unsigned host_ticks(Machine*) { return SDL_GetTicks(); }

void host_sleep(Machine*, unsigned ms) { SDL_Delay(ms); }

} // namespace

int host_has_display()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return 0;
    if (!windowless_driver(driver)) return 1;
    // SDL falls back to its window-less drivers when no display answers; they count only when
    // asked for by name.
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    return wanted && strcasestr(wanted, driver) != nullptr;
}

void host_install(Machine* m)
{
    m->host.message = host_message;
    m->host.ask_yes_no = host_yes_no;
    m->host.audio_pause = audio_pause;
    m->host.ticks_ms = host_ticks;
    m->host.sleep_ms = host_sleep;
    m->host.serial = serial_posix_ops();
}

void host_begin(Machine* m)
{
    // Without any window system to talk to there is nothing to start (and SDL's attempts would
    // only print their own complaints); the windowed run then says why it cannot open.
    const bool display = SDL_getenv("DISPLAY") || SDL_getenv("WAYLAND_DISPLAY") || SDL_getenv("SDL_VIDEODRIVER");
    if (display) SDL_Init(SDL_INIT_VIDEO);
    host_install(m);
}

void host_end(Machine* m)
{
    if (SDL_WasInit(SDL_INIT_EVERYTHING)) SDL_Quit();
    host_hooks_defaults(&m->host);
}
