// The window: creation for either renderer, fullscreen form, icon, teardown; the renderer
// selection, the read-back of the picture and the screenshots.
#include <SDL2/SDL.h>

#include <cstdio>
#include <new>
#include <vector>

#include "core/host_files.h"
#include "core/machine.h"
#include "host/host_session.h"
#include "video/render/render_state.h"
#include "video/render/window.h"

namespace {

constexpr const char* WINDOW_TITLE = "velmarune";
constexpr const char* ICON_FILE = "images/winicon.bmp";
// Screenshot numbers tried past the counter before giving up on finding a free one.
constexpr int SCREENSHOT_SEARCH = 10000;

} // namespace

// The nothrow form turns a failed allocation into null, which callers test. A fresh state has null
// handles throughout, so destroy_window can run on it before a first window exists.
RenderState* render_state(HostSession* s)
{
    if (!s->render_state) s->render_state = new (std::nothrow) RenderState();
    return s->render_state;
}

void report_video_failure()
{
    const char* why = SDL_GetError();
    std::fputs("SDL video failed\n", stderr);
    // SDL returns an empty string when it has recorded no error; the second line is then left out.
    if (why && *why) std::fprintf(stderr, "  (%s)\n", why);
}

// Releases dependents before what they depend on: the context before its window, the texture
// before its renderer, the renderer before the window. Each handle is tested and then nulled, so
// this also cleans up a half-built window and may be called twice. The icon is kept for the next
// window.
void destroy_window(HostSession* s)
{
    RenderState* rs = s->render_state;
    if (!rs) return;
    if (rs->gl_context) {
        SDL_GL_DeleteContext(rs->gl_context);
        rs->gl_context = nullptr;
        // The texture names belonged to the deleted context, so they must be created again in the
        // next one.
        rs->gl_ready = 0;
        rs->gl_drawn_w = rs->gl_drawn_h = 0;
    }
    if (rs->texture) SDL_DestroyTexture(rs->texture);
    if (rs->renderer) SDL_DestroyRenderer(rs->renderer);
    if (rs->surface) SDL_FreeSurface(rs->surface);
    if (rs->window) SDL_DestroyWindow(rs->window);
    rs->texture = nullptr;
    rs->renderer = nullptr;
    rs->surface = nullptr;
    rs->window = nullptr;
    // The canvas pointed into the surface just freed.
    rs->canvas = Canvas{};
}

int create_window(HostSession* s, int height, int depth, int flags)
{
    RenderState* rs = render_state(s);
    if (!rs) return 0;
    destroy_window(s);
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
    } else {
        window_flags |= SDL_WINDOW_RESIZABLE;
    }
    if (gl) SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    rs->window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, window_flags);
    if (!rs->window) return 0;
    if (rs->icon) SDL_SetWindowIcon(rs->window, rs->icon);
    rs->width = OUTPUT_WIDTH;
    rs->height = height;
    rs->depth = depth;
    if (gl) {
        rs->gl_context = SDL_GL_CreateContext(rs->window);
        if (!rs->gl_context || SDL_GL_MakeCurrent(rs->window, rs->gl_context) != 0) {
            destroy_window(s);
            return 0;
        }
        // In warp the swap must not wait for the display: the emulation would wait with it.
        SDL_GL_SetSwapInterval(s->warp_mode ? 0 : 1);
        return 1;
    }
    const bool wide = depth != 16;
    rs->surface = wide ? SDL_CreateRGBSurface(0, OUTPUT_WIDTH, height, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
                      : SDL_CreateRGBSurface(0, OUTPUT_WIDTH, height, 16, 0x001F, 0x07E0, 0xF800, 0);
    // SDL's own software renderer presents the picture through the window system's shared
    // memory: software rendering loads no OpenGL driver (an accelerated SDL renderer would, and
    // so would SDL's own test of whether the window's framebuffer should go through OpenGL).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (rs->surface) rs->renderer = SDL_CreateRenderer(rs->window, -1, SDL_RENDERER_SOFTWARE);
    if (rs->renderer)
        rs->texture = SDL_CreateTexture(rs->renderer, wide ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_BGR565,
                                       SDL_TEXTUREACCESS_STREAMING, OUTPUT_WIDTH, height);
    if (!rs->texture) {
        destroy_window(s);
        return 0;
    }
    SDL_SetTextureBlendMode(rs->texture, SDL_BLENDMODE_NONE);
    // Scaled into a resized window pixel for pixel, as the OpenGL renderer's screen is.
    SDL_SetTextureScaleMode(rs->texture, SDL_ScaleModeNearest);
    return 1;
}

// Swaps the table only; an open window is left alone. Mode 0 returns 1, while an unknown mode such
// as 7 ends with the same empty table but returns 0.
int render_select(HostSession* s, int mode)
{
    s->render_mode = mode;
    switch (mode) {
    case RENDER_SOFT: render_soft_fill(&s->render); return 1;
    case RENDER_OPENGL: render_gl_fill(&s->render); return 1;
    default:
        render_ops_none(&s->render);
        s->render_mode = RENDER_NONE;
        return mode == RENDER_NONE;
    }
}

void render_teardown(HostSession* s)
{
    RenderState* rs = s->render_state;
    if (!rs) return;
    destroy_window(s);
    // Freed here because destroy_window leaves it alone; the state that holds the pointer goes
    // next.
    if (rs->icon) SDL_FreeSurface(rs->icon);
    delete rs;
    s->render_state = nullptr;
}

int render_load_icon(HostSession* s)
{
    RenderState* rs = render_state(s);
    if (!rs) return 0;
    if (rs->icon) SDL_FreeSurface(rs->icon);
    rs->icon = SDL_LoadBMP(data_file(ICON_FILE).c_str());
    return rs->icon != nullptr;
}

int render_desktop_depth()
{
    SDL_DisplayMode mode;
    // A failed query counts as 0 bits, which display_depth_choice turns into 16.
    const int bpp = SDL_GetDesktopDisplayMode(0, &mode) == 0 ? static_cast<int>(SDL_BITSPERPIXEL(mode.format)) : 0;
    return display_depth_choice(bpp);
}

int render_output_size(HostSession* s, int* w, int* h)
{
    RenderState* rs = s->render_state;
    *w = *h = 0;
    if (!rs || !rs->window) return 0;
    // Drawable pixels are asked for, not the window size, since the two differ on high-DPI
    // displays. A context marks the OpenGL renderer; otherwise the SDL renderer is asked.
    if (rs->gl_context) SDL_GL_GetDrawableSize(rs->window, w, h);
    else if (!rs->renderer || SDL_GetRendererOutputSize(rs->renderer, w, h) != 0) return 0;
    return *w > 0 && *h > 0;
}

// On failure `r` is left untouched. A 1921 x 1080 drawable and a 480-line picture give w = 1080 *
// 640 / 480 = 1440 and x = (1921 - 1440) / 2 = 240.
int picture_window_rect(HostSession* s, WindowRect* r)
{
    int w, h;
    if (!render_output_size(s, &w, &h)) return 0;
    *r = letterbox_rect(w, h, OUTPUT_WIDTH, s->render_state->height);
    return 1;
}

int render_read_pixels(HostSession* s, uint32_t* rgb, int w, int h)
{
    int ow, oh;
    // A stale size is refused, as after a resize: the readers fill w * h values from the whole
    // target, so a mismatch would not fit the caller's buffer.
    if (!render_output_size(s, &ow, &oh) || ow != w || oh != h) return 0;
    return s->render_state->gl_context ? gl_read_pixels(s, rgb, w, h) : soft_read_pixels(s, rgb, w, h);
}

int take_screenshot(HostSession* s)
{
    GuiState& g = s->gui;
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
    // Said once the file is there (or why it is not): what was written, and where.
    const int ok = write_window_bmp(s, name);
    char text[64];
    std::snprintf(text, sizeof text, ok ? "Screenshot written to %s" : "Screenshot not written: %s could not be made", name);
    session_status(s, text);
    return ok;
}

// `rgb` must hold 640 * height values. The whole window is read into a temporary buffer first,
// then sampled.
int render_read_picture(HostSession* s, uint32_t* rgb)
{
    int w, h;
    WindowRect r{};
    if (!render_output_size(s, &w, &h) || !picture_window_rect(s, &r)) return 0;
    std::vector<uint32_t> window(static_cast<size_t>(w) * h);
    if (!render_read_pixels(s, window.data(), w, h)) return 0;
    const int out_h = s->render_state->height;
    // Each picture pixel is taken from the window pixel at its centre, which in a window scaled
    // by whole steps or more is the pixel the scaler gave it.
    std::vector<int> columns(OUTPUT_WIDTH);
    // With the picture at x = 0 and 1280 wide, x = 0 gives 1 and x = 1 gives 3, the second pixel
    // of each doubled pair. At 320 wide, both give 0. The last column gives 1279 * r.w / 1280,
    // always below r.w, so the index stays inside the picture.
    for (int x = 0; x < OUTPUT_WIDTH; ++x)
        columns[x] = r.x + static_cast<int>((2LL * x + 1) * r.w / (2LL * OUTPUT_WIDTH));
    for (int y = 0; y < out_h; ++y) {
        const int wy = r.y + static_cast<int>((2LL * y + 1) * r.h / (2LL * out_h));
        const uint32_t* row = window.data() + static_cast<size_t>(wy) * w;
        for (int x = 0; x < OUTPUT_WIDTH; ++x) rgb[static_cast<size_t>(y) * OUTPUT_WIDTH + x] = row[columns[x]];
    }
    return 1;
}

int write_window_bmp(HostSession* s, const char* path)
{
    RenderState* rs = s->render_state;
    if (!rs || !rs->window) return 0;
    // Sized from the same `height` that render_read_picture loops over, so the two must keep
    // agreeing.
    std::vector<uint32_t> rgb(static_cast<size_t>(OUTPUT_WIDTH) * rs->height);
    if (!render_read_picture(s, rgb.data())) return 0;
    return bmp_write_rgb(path, rgb.data(), OUTPUT_WIDTH, rs->height);
}

void render_swap_waits(HostSession* s, int wait)
{
    RenderState* rs = s->render_state;
    if (rs && rs->gl_context && SDL_GL_MakeCurrent(rs->window, rs->gl_context) == 0) SDL_GL_SetSwapInterval(wait ? 1 : 0);
}
