#pragma once
// The command line: options, bare files and the usage text.
#include <string>
#include <vector>

struct Machine;

struct StartupOptions {
    int machine_given;
    int machine;
    int drive_given;
    int drive;
    int render_mode;
    int debug_start;
    // Headless mode: no window and no audio, in warp speed, for scripts and tests.
    int headless;
    long frames;              // run this many frames, then exit 0 (-1: no limit)
    std::string type_text;    // queued for typing; "\n" is RETURN
    std::string screen_text_path;
    std::string screen_png_path;
    std::string tape_path;    // tape image to insert at start-up
};

void startup_options_defaults(StartupOptions* o);
// Parses argv into the options and the Machine's settings. Returns -1 to go on, or the exit
// code the program must end with (0 after the usage text, 1 after an error).
int parse_command_line(StartupOptions* o, Machine* m, int argc, char** argv);
void print_usage();
