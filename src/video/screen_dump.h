#pragma once
// Pictures of the emulated screen for scripts and tests: the text screen as characters and
// the frame buffer as a PNG file.
#include <string>

struct Machine;

// The 28 text rows as 40 characters each (bit 7 dropped, attributes as blanks), one line each.
std::string screen_text(const Machine* m);
// Writes screen_text to a file; returns 1, or 0 with `error` (may be null) set.
int screen_text_file(const Machine* m, const char* path, std::string* error = nullptr);
// Writes the 240 x 224 frame buffer in the Oric palette as a PNG file; returns 1, or 0 with
// `error` (may be null) set. Files are written whole through a temporary file: a failed write
// leaves the file of that name as it was.
int screen_png(const Machine* m, const char* path, std::string* error = nullptr);
