#pragma once
// The window and the renderer selection, seen from the rest of the program (host layer:
// window_sdl.cpp, render_soft_sdl.cpp, render_gl_sdl.cpp).
//
// Start-up, after SDL is initialised: `render_desktop_depth`, `render_load_icon`, then
// `gui_init(s, mode)` (gui/gui.h), which selects the renderer and opens the window. Each
// displayed frame: `draw_screen` (gui/gui.h). At the end: `gui_shutdown`, then
// `render_teardown`, then SDL_Quit.
#include <cstdint>

struct Machine;
struct HostSession;

// Fills the renderer table for a render mode (0 none, 1 software, 2 OpenGL) and sets
// render_mode. An unknown mode selects the empty renderer and returns 0.
int render_select(HostSession* s, int mode);
// Destroys the window and frees the icon and the renderer's state (after gui_shutdown).
void render_teardown(HostSession* s);
// Loads "images/winicon.bmp" as the window icon; 0 (no icon) when it cannot be read.
int render_load_icon(HostSession* s);
// The software renderer's depth for the desktop's (24 counts as 32; other than 8, 16, 24 or 32
// gives 16).
int render_desktop_depth();

// The size of the window's picture in pixels (the desktop's size in fullscreen); 0 without one.
int render_output_size(HostSession* s, int* w, int* h);
// Reads the picture last presented, the whole window, as w x h pixels 0x00RRGGBB, top row first.
// w and h must be the output size. Returns 1/0.
int render_read_pixels(HostSession* s, uint32_t* rgb, int w, int h);
// Reads the output picture last presented, 640 x 480 (720 with the on-screen keyboard), back
// out of the window's letterbox whatever the window's size. Returns 1/0.
int render_read_picture(HostSession* s, uint32_t* rgb);
// Print Screen: writes the output picture to "screenshot%02d.bmp" in the working directory,
// taking the first number from `screenshot_count` on whose file does not exist yet, then shows
// "Screenshot written to <name>" (or that it was not). The number is used up even when the
// capture fails. Returns 1/0.
int take_screenshot(HostSession* s);
// The output picture as the window shows it now, 640 wide, as a 24-bit BMP file; 1/0.
int write_window_bmp(HostSession* s, const char* path);
// Whether presenting waits for the display's refresh (OpenGL's swap interval; the software
// renderer never waits). Off in warp.
void render_swap_waits(HostSession* s, int wait);
