#pragma once
// The renderer table and the display options.
//
// Everything the program shows goes through one table of twelve operations (`RenderOps`),
// held in the Machine as `render` and filled for the render mode (`render_mode`): 0 none
// (every operation does nothing and the two that return report success), 1 the software
// renderer, 2 the OpenGL renderer. Every operation receives the machine first. Coordinates are
// pixels of the 640-wide output picture: 640 x 480, or 640 x 720 while the on-screen keyboard
// is shown (its picture fills the lower 240 lines). The emulated screen is drawn 2x at (80, 14),
// 480 x 448 pixels, or 1:1 at (0, 4) in the monitor.
//
// Per displayed frame the display refresh calls `begin_frame`, then `render_screen` and the
// status bar or panels, then `end_frame`, which draws the overlay texts and presents.
#include <cstdint>

struct Machine;
struct HostSession;

enum RenderMode : int { RENDER_NONE = 0, RENDER_SOFT = 1, RENDER_OPENGL = 2 };

constexpr int OUTPUT_WIDTH = 640;
constexpr int OUTPUT_HEIGHT = 480;
constexpr int OUTPUT_HEIGHT_KEYBOARD = 720;
constexpr int SCREEN_X = 80;   // origin of the 2x emulated screen
constexpr int SCREEN_Y = 14;

struct RenderOps {
    void (*begin_frame)(HostSession*);
    void (*end_frame)(HostSession*);
    void (*panel_created)(HostSession*, int panel);
    void (*panel_freed)(HostSession*, int panel);
    void (*draw_panel)(HostSession*, int panel);
    void (*clear_rect)(HostSession*, int x, int y, int w, int h);
    void (*draw_image)(HostSession*, int image, int x, int y);
    void (*draw_image_part)(HostSession*, int image, int dx, int dy, int sx, int sy, int w, int h);
    void (*render_screen)(HostSession*, int full);
    int (*toggle_fullscreen)(HostSession*);
    int (*render_init)(HostSession*);
    void (*render_shutdown)(HostSession*);
};

// Display settings (configuration keys "fullscreen", "hwsurface", "swdepth", "scanlines",
// "aratio", "hstretch", "palghosting").
struct DisplayOptions {
    int fullscreen;
    int hwsurface;    // kept for the settings; the software renderer always presents through SDL's software renderer
    int sw_depth;     // software renderer depth 8, 16 or 32 (8 is drawn as 32, with a notice)
    int scanlines;    // darken every second output line of the emulated screen
    int aratio;       // OpenGL: squash the 50 Hz picture to the 60 Hz shape
    int hstretch;     // OpenGL: stretch the picture over the whole width
    int palghosting;  // OpenGL: a faint copy of the picture 2.2 pixels to the right
};

// Where the emulated 240 x 224 picture lies in the 640-wide output plane while emulating
// (x0, y0 its top left corner, x1, y1 its bottom right): the software renderer always draws it
// doubled at (80, 14); the OpenGL one stretches it over the whole width with "hstretch", or
// squashes a 50 Hz picture to the 60 Hz proportions with "aratio". The renderers draw it there
// and the light pen reads the pointer through it.
struct PictureRect {
    float x0, y0, x1, y1;
};
PictureRect picture_rect(int render_mode, int hstretch, int aratio, int freq_bit);

// Where the output picture (out_w x out_h, the whole 640-wide plane) lies in a window of
// win_w x win_h pixels: scaled to the largest size that keeps its proportions and centred, the
// rest of the window black. Both renderers draw it there and every pointer use maps through it.
// An empty window gives an empty rect.
struct WindowRect {
    int x, y, w, h;
};
WindowRect letterbox_rect(int win_w, int win_h, int out_w, int out_h);
// The plane pixel under the centre of window pixel (x, y), through the letterbox `r` of an
// out_w x out_h plane; 1 when it lies on the picture, 0 on a black bar (px, py are then the
// point as it would lie outside the plane).
int letterbox_to_plane(const WindowRect& r, int out_w, int out_h, int x, int y, int* px, int* py);

// Takes the display settings of the configuration file and the command line (s->machine->opt).
void display_options_from_settings(HostSession* s);

// GUI colours 0-15 as 0x00RRGGBB.
extern const uint32_t GUI_PALETTE[16];

// Fills the table with the empty renderer.
void render_ops_none(RenderOps* ops);
// The toggle both renderers share: shut down, flip `fullscreen`, init again. When the init
// fails, the empty renderer is selected and the run state becomes RUN_QUIT; returns 0.
int render_toggle_fullscreen(HostSession* s);
// The software depth for a desktop of `bpp` bits per pixel: 24 and 32 give 32, 8 and 16 stay,
// anything else gives 16.
int display_depth_choice(int bpp);
// Output height for the current "show_keyboard" setting.
int output_height(const HostSession* s);
