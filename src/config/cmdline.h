#pragma once
// The command line: options, bare files recognised by their contents, the usage text.
//
// Arguments are read from the second on. "--name" is a long option (names and values in any
// case); "fullscreen", "window", "debug", "hwsurface", "swsurface", "help" and "headless" take
// no value, every other long option takes the next argument, and an unknown one swallows it.
// "-x" is a short option: m, d, t, k, s, r and R take the rest of the argument or else the next
// one ("-matmos" and "-m atmos" are the same); f, w, b and h take none; other letters are
// ignored. Anything else is a file, examined by media detection: a disk image is queued for
// the drives and may choose the machine and disk interface, a snapshot or a tape is named for
// start-up, and a file of no known kind prints the usage text and ends with exit code 1.
//
// The results go to `StartupOptions` (machine, interface, media, render mode, debugging aids,
// the headless run) and to the machine's `Options` (window, tape, video and serial settings).
// Errors are shown with `show_error` (a box titled "Velmarune"; without a window, the line
// "Velmarune: <text>" on standard error); detection messages go to the host's standard output.
#include <string>
#include <vector>

#include "core/options.h"

struct Machine;
struct Options;

constexpr size_t STARTUP_TEXT = 1023;      // longest path kept in the start-up options
constexpr int MAX_SYMBOL_FILES = 32;
constexpr int MAX_START_DISKS = 4;

struct StartupOptions {
    int machine_given;       // a machine was chosen explicitly
    int machine;             // MachineType
    int drive_given;         // a disk interface was chosen explicitly
    int drive;               // DriveType
    int render_mode;         // 1 software, 2 OpenGL
    int debug_start;         // start in the monitor
    std::string disk_path;
    std::string tape_path;
    std::string symbols_path;        // the configuration file's symbols file
    std::string snapshot_path;
    std::vector<std::string> symbol_files;   // the command line's, at most 32
    int breakpoint_given;
    std::string breakpoint_text;     // an address expression, or ":" and a file of commands
    std::string disk_list[MAX_START_DISKS];  // inserted in drives 0-3 in order
    int disk_count;

    // Headless mode: no window and no audio, in warp speed, for scripts and tests.
    int headless;
    long frames;              // run this many frames, then exit 0 (-1: no limit)
    std::string type_text;    // queued for typing; "\n" is RETURN
    std::string screen_text_path;
    std::string screen_png_path;
    std::string window_bmp_path;   // windowed runs with --frames: the window at exit
    std::string monitor_script_path;   // console commands run whenever the monitor is entered
    std::string avi_path;            // record the whole run into this AVI file
    std::string save_snapshot_path;    // the machine is saved here when the run ends
    std::string record_path;           // the run's inputs are recorded here
    std::string replay_path;           // the recording played again

    // A debugger for editors (host/dap_session.h): on 127.0.0.1:dap_port (-1: none), or on
    // standard input and output.
    int dap_port;
    int dap_stdio;

    HostSettings host;   // the host's settings, for the host session
};

void startup_options_defaults(StartupOptions* o);

// Reads argv into the options and the machine's settings. Returns -1 to go on, or the exit
// code the program must end with (0 after --help, 1 after an error or an unknown file); the
// message has been shown.
int parse_command_line(StartupOptions* o, Machine* m, int argc, char** argv);

// "on" gives 1, "off" 0 (any case); anything else, or no value (null), shows
// "Parameter '<option>' should be followed by 'on' or 'off'" and returns 0.
int parse_on_off(Machine* m, const char* option, const char* value, int* result);

// The serial card address: "$31c", "0x31c" / "0X31C" (a value beginning with 0) or "796".
// Returns 0 when the text reads as none of them. The value is kept within $310-$3FC.
int parse_serial_address(const char* value, int* address);

// The serial back-end from its text ("none", "loopback", "modem[:port[:ipv6]]" or a host
// port description such as "com:115200,8,N,1,/dev/ttyS0"): `serial_type`, `serial_last_type`,
// `modem_port`, `modem_family`, `serial_device`.
void parse_serial_setting(Options* opt, const char* value);

// The usage text, and printing it on the host's standard output.
std::string usage_text();
void print_usage(Machine* m);
