#pragma once
// The host side of the renderers: window, surfaces, textures and GL names, reached from the
// Machine through `render_state`. Only host-layer files (*_sdl.cpp) touch the SDL objects; the
// platform types are declared, never defined, here.
//
// The state lives from the first window to `render_teardown` and outlives render-mode changes
// (gui_shutdown then gui_init), so that the window icon is loaded once.
#include <cstdint>
#include <vector>

#include "gui/gui_images.h"
#include "gui/panels.h"
#include "video/render/canvas.h"

struct Machine;
struct HostSession;
struct SDL_Window;
struct SDL_Surface;
struct SDL_Renderer;
struct SDL_Texture;

// Indices of the 31 OpenGL texture names.
enum GlTexture : int {
    GLT_SCREEN = 0,
    GLT_SCANLINES = 1,
    GLT_FPS = 2,
    GLT_STATUS = 3,
    GLT_PANELS = 4,                            // 12 names, one per panel slot
    GLT_IMAGES = GLT_PANELS + PANEL_SLOTS,     // 15 names, one per GUI image
    GLT_COUNT = GLT_IMAGES + GUI_IMAGE_COUNT,
};

// An RGBA texture kept in memory: its power-of-two size and what part of it is used.
struct GlTextureBuffer {
    int tex_w = 0, tex_h = 0;
    int used_w = 0, used_h = 0;
    std::vector<uint32_t> pixels;
};

struct RenderState {
    SDL_Window* window = nullptr;
    SDL_Surface* icon = nullptr;
    int width = 0, height = 0;   // the output picture, 640 x 480 or 640 x 720
    int depth = 0;               // bits per pixel the window was created with

    // Software renderer.
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Canvas canvas{};
    CanvasImage images[GUI_IMAGE_COUNT];
    int clear_pending = 0;       // the whole surface is blanked before the next full-size draw

    // OpenGL renderer.
    void* gl_context = nullptr;
    int gl_ready = 0;            // the texture names exist
    int gl_drawn_w = 0, gl_drawn_h = 0;   // the drawable's size at the last frame
    unsigned gl_names[GLT_COUNT] = {};
    GlTextureBuffer gl_buffers[GLT_COUNT];
};

// The state of the machine's renderer, created at the first call; null when memory is short.
RenderState* render_state(HostSession* s);

// --- Between the host-layer files of the renderers ---------------------------------------
struct RenderOps;

enum WindowFlags : int { WIN_FULLSCREEN = 1, WIN_OPENGL = 2 };
// Creates the 640 x height window (destroying the old one first), resizable unless it covers
// the desktop in fullscreen: with WIN_OPENGL a GL context,
// otherwise a drawing surface of `depth` bits, an SDL renderer and a streaming texture.
// Returns 1/0; on failure nothing is left open.
int create_window(HostSession* s, int height, int depth, int flags);
void destroy_window(HostSession* s);
// Where the output picture lies in the window's drawable pixels now (letterbox_rect); 0 without
// a window.
struct WindowRect;
int picture_window_rect(HostSession* s, WindowRect* r);
// Prints "SDL video failed" and SDL's reason.
void report_video_failure();

void render_soft_fill(RenderOps* ops);
void render_gl_fill(RenderOps* ops);
int soft_read_pixels(HostSession* s, uint32_t* rgb, int w, int h);
int gl_read_pixels(HostSession* s, uint32_t* rgb, int w, int h);
