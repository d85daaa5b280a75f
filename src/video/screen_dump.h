#pragma once
// Pictures of the emulated screen for scripts and tests: the text screen as characters and
// the frame buffer as a PNG file.
#include <string>

struct Machine;

// The 28 text rows as 40 characters each (bit 7 dropped, attributes as blanks), one line each.
std::string screen_text(const Machine* m);
// Writes the 240 x 224 frame buffer in the Oric palette; returns 1/0.
int screen_png(const Machine* m, const char* path);
