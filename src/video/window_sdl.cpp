// The window: creation for either renderer, fullscreen form, icon, teardown; the renderer
// selection, the read-back of the picture and the screenshots.
#include <SDL2/SDL.h>

#include <cstdio>
#include <new>
#include <vector>

#include "core/machine.h"
#include "video/render_state.h"
#include "video/window.h"

namespace {

// Builds the window and what draws into it, and reads the picture back. Everything hangs from one
// RenderState, made on first use. create_window removes the old window before building the new
// one, either with an OpenGL context or with a surface, renderer and streaming texture; whether
// gl_context is set later tells the read-back which way to go. Screenshots ask for the output
// size, read that many pixels and write them as a BMP.
constexpr const char* WINDOW_TITLE = "velmarune";
constexpr const char* ICON_FILE = "images/winicon.bmp";
// Screenshot numbers tried past the counter before giving up on finding a free one.
constexpr int SCREENSHOT_SEARCH = 10000;

bool file_exists(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

} // namespace

// Later calls return the same object; nothrow turns a lack of memory into null, which callers must
// test for.
RenderState* render_state(Machine* m)
{
    if (!m->render_state) m->render_state = new (std::nothrow) RenderState();
    return m->render_state;
}

void report_video_failure()
{
    const char* why = SDL_GetError();
    std::fputs("SDL video failed\n", stderr);
    if (why && *why) std::fprintf(stderr, "  (%s)\n", why);
}

// Clears each pointer it frees, so it can be called twice or on a half-built window; the icon and
// the state itself stay.
void destroy_window(Machine* m)
{
    RenderState* s = m->render_state;
    if (!s) return;
    if (s->gl_context) {
        SDL_GL_DeleteContext(s->gl_context);
        s->gl_context = nullptr;
        s->gl_ready = 0;
    }
    // The texture goes before its renderer, because SDL_DestroyRenderer frees the textures made
    // from it as well.
    if (s->texture) SDL_DestroyTexture(s->texture);
    if (s->renderer) SDL_DestroyRenderer(s->renderer);
    if (s->surface) SDL_FreeSurface(s->surface);
    if (s->window) SDL_DestroyWindow(s->window);
    s->texture = nullptr;
    s->renderer = nullptr;
    s->surface = nullptr;
    s->window = nullptr;
    s->canvas = Canvas{};
}

// Returns 0 with no window left behind, whichever step fails.
int create_window(Machine* m, int height, int depth, int flags)
{
    RenderState* s = render_state(m);
    if (!s) return 0;
    destroy_window(m);
    // SDL counts initialisations of a subsystem, so asking first keeps the count from growing with
    // every new window.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    const bool gl = flags & WIN_OPENGL;
    int w = OUTPUT_WIDTH, h = height;
    Uint32 window_flags = gl ? SDL_WINDOW_OPENGL : 0;
    if (flags & WIN_FULLSCREEN) {
        // A borderless window over the whole desktop; one pixel wider with OpenGL, so that the
        // driver does not take it for an exclusive fullscreen mode.
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            w = mode.w + (gl ? 1 : 0);
            h = mode.h;
        }
        window_flags |= SDL_WINDOW_BORDERLESS;
    }
    // Has to come before SDL_CreateWindow, which picks the pixel format from it.
    if (gl) SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    s->window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, window_flags);
    if (!s->window) return 0;
    if (s->icon) SDL_SetWindowIcon(s->window, s->icon);
    // These keep the picture's size, not the window's: fullscreen on a 1920 x 1080 desktop still
    // stores OUTPUT_WIDTH and height.
    s->width = OUTPUT_WIDTH;
    s->height = height;
    s->depth = depth;
    if (gl) {
        s->gl_context = SDL_GL_CreateContext(s->window);
        if (!s->gl_context || SDL_GL_MakeCurrent(s->window, s->gl_context) != 0) {
            destroy_window(m);
            return 0;
        }
        SDL_GL_SetSwapInterval(1);
        return 1;
    }
    const bool wide = depth != 16;
    // The masks put red in the lowest bits, as the texture formats below do, so rows need no
    // conversion: pure red is 0x000000FF at 32 bits and 0x001F at 16.
    s->surface = wide ? SDL_CreateRGBSurface(0, OUTPUT_WIDTH, height, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
                      : SDL_CreateRGBSurface(0, OUTPUT_WIDTH, height, 16, 0x001F, 0x07E0, 0xF800, 0);
    // With the hardware surface off, SDL's own software renderer presents the picture; on, SDL
    // picks the best (usually an accelerated one).
    if (s->surface) s->renderer = SDL_CreateRenderer(s->window, -1, m->disp.hwsurface ? 0 : SDL_RENDERER_SOFTWARE);
    if (s->renderer)
        s->texture = SDL_CreateTexture(s->renderer, wide ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_BGR565,
                                       SDL_TEXTUREACCESS_STREAMING, OUTPUT_WIDTH, height);
    // Each step above runs only if the one before it worked, so a missing texture stands for a
    // failure of any of the three.
    if (!s->texture) {
        destroy_window(m);
        return 0;
    }
    SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_NONE);
    return 1;
}

// An unknown mode installs the empty operations and returns 0; RENDER_NONE does the same but
// returns 1.
int render_select(Machine* m, int mode)
{
    m->render_mode = mode;
    switch (mode) {
    case RENDER_SOFT: render_soft_fill(&m->render); return 1;
    case RENDER_OPENGL: render_gl_fill(&m->render); return 1;
    default:
        render_ops_none(&m->render);
        m->render_mode = RENDER_NONE;
        return mode == RENDER_NONE;
    }
}

void render_teardown(Machine* m)
{
    RenderState* s = m->render_state;
    if (!s) return;
    destroy_window(m);
    if (s->icon) SDL_FreeSurface(s->icon);
    delete s;
    m->render_state = nullptr;
}

int render_load_icon(Machine* m)
{
    RenderState* s = render_state(m);
    if (!s) return 0;
    if (s->icon) SDL_FreeSurface(s->icon);
    // A failed load leaves null, and create_window then sets no icon.
    s->icon = SDL_LoadBMP(ICON_FILE);
    return s->icon != nullptr;
}

int render_desktop_depth(Machine* m)
{
    SDL_DisplayMode mode;
    const int bpp = SDL_GetDesktopDisplayMode(0, &mode) == 0 ? static_cast<int>(SDL_BITSPERPIXEL(mode.format)) : 0;
    m->disp.sw_depth = display_depth_choice(bpp);
    return m->disp.sw_depth;
}

int render_output_size(Machine* m, int* w, int* h)
{
    RenderState* s = m->render_state;
    *w = *h = 0;
    if (!s || !s->window) return 0;
    if (s->gl_context) SDL_GL_GetDrawableSize(s->window, w, h);
    else if (!s->renderer || SDL_GetRendererOutputSize(s->renderer, w, h) != 0) return 0;
    return *w > 0 && *h > 0;
}

// w and h must equal the current output size, so a window resized since the caller sized rgb gives
// 0.
int render_read_pixels(Machine* m, uint32_t* rgb, int w, int h)
{
    int ow, oh;
    if (!render_output_size(m, &ow, &oh) || ow != w || oh != h) return 0;
    return m->render_state->gl_context ? gl_read_pixels(m, rgb, w, h) : soft_read_pixels(m, rgb, w, h);
}

// With the counter at 3 and numbers 03 and 04 taken, it writes screenshot05.bmp and leaves the
// counter at 6.
int take_screenshot(Machine* m)
{
    GuiState& g = m->gui;
    char name[32];
    int n = g.screenshot_count;
    bool free_name = false;
    for (int tries = 0; tries < SCREENSHOT_SEARCH && !free_name; ++tries) {
        std::snprintf(name, sizeof name, "screenshot%02d.bmp", n);
        free_name = !file_exists(name);
        if (!free_name) ++n;
    }
    g.screenshot_count = n + 1;
    // Earlier pictures are kept: with every number taken there is nothing to write.
    if (!free_name) return 0;
    char text[48];
    std::snprintf(text, sizeof text, "Capturing to %s", name);
    machine_status(m, text);
    return write_window_bmp(m, name);
}

int write_window_bmp(Machine* m, const char* path)
{
    int w, h;
    if (!render_output_size(m, &w, &h)) return 0;
    std::vector<uint32_t> rgb(static_cast<size_t>(w) * h);
    if (!render_read_pixels(m, rgb.data(), w, h)) return 0;
    return bmp_write_rgb(path, rgb.data(), w, h);
}
