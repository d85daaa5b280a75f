#pragma once
// The window and renderer as the main loop and the hotkeys use them.
struct Machine;

// Creates the window and the renderer for render_mode (0 none, 1 software, 2 OpenGL).
// Returns 0 on failure, after a message has been shown.
int gui_init(Machine* m, int render_mode);
void gui_shutdown(Machine* m);
// Composes the window for the current run state and presents it.
void draw_screen(Machine* m);
// Print Screen: numbers, announces and writes "screenshot%02d.bmp"; 1 when a file was written.
int take_screenshot(Machine* m);
// F8: fullscreen on or off (the renderer is re-created).
void render_toggle_fullscreen(Machine* m);
