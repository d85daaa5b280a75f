#pragma once
// The one way out of the emulated hardware: every effect it has on the host (a message box, a
// line of text, the status message, a file request, the printer's output, the audio device,
// the clock) goes through this table. The windowed host, the headless front end and the tests
// each fill it with their own functions; `host_hooks_defaults` gives the plain ones (standard
// output and error, the printer's file "printer_out.txt", no file requester, no sound).
//
// Every entry receives the machine first; `context` is the filler's own state. The table is
// never saved with the machine.
#include <cstddef>
#include <cstdint>
#include <string>

struct Machine;
struct SerialHostOps;

// The status message holds up to 159 characters (the window wraps them onto four lines).
constexpr int STATUS_TEXT = 160;

// What went wrong with a file, for a host that reports it in its exit code (a script's run).
enum HostFault : int {
    HOST_FAULT_FILE_UNUSED = 1,     // a file named at start was refused and not used
    HOST_FAULT_SAVE_FAILED = 2,     // a save (disk, tape, recording, output) could not be made
    HOST_FAULT_CHANGES_LOST = 3,    // a modified disk went out unsaved
};

// What a file requester is asked for.
enum HostRequestKind : int {
    HOST_REQUEST_TAP_SAVE = 0,   // a TAP file for a turbo save that the ROM gave no name
    HOST_REQUEST_ORT_SAVE = 1,   // an ORT file to record the tape output to
    HOST_REQUEST_DISK_SAVE = 0x100,   // a new name for the disk of drive (kind & 3)
};

struct HostHooks {
    void* context;   // the filler's own state

    // An OK box; title "Velmarune" for start-up errors, "Velmarune Request" for others.
    void (*message)(Machine*, const char* title, const char* text);
    // A yes/no box; returns 1 for yes.
    int (*ask_yes_no)(Machine*, const char* title, const char* text);
    // Text for standard output (the usage text, breakpoint traces, media detection notes).
    void (*print)(Machine*, const char* text);
    // A line for the monitor console, kept by the host until the monitor shows it.
    void (*console)(Machine*, const char* line);
    // The status message, shown for 100 frames.
    void (*status)(Machine*, const char* text);
    // The status message in full, for a host that prints it instead of showing it: the
    // whole path and what the line is about ("Disk 0: PATH"). Without it, `status` gets the
    // short form.
    void (*status_whole)(Machine*, const char* text);
    // A fault the host may count (HostFault); the message has been shown.
    void (*fault)(Machine*, int kind);
    // Something the status bar shows changed (tape, recording, printer, drives).
    void (*status_changed)(Machine*);
    // A file name for a save: puts the chosen path, whole, into `out` and returns 1, or
    // returns 0 when the user cancels. `dir` is where the requester opens.
    int (*request_file)(Machine*, int kind, const char* dir, std::string* out);
    // The printer's output: bytes appended to the host's sink; returns 1/0. `printer_close`
    // ends a print job (the sink is opened again by the next byte).
    int (*printer_write)(Machine*, const uint8_t* data, size_t n);
    void (*printer_close)(Machine*);
    // 1 while the host plays the AY's output (device open, sound on, not warp speed); the
    // host then takes the AY's samples after each frame (ay_render_samples).
    int (*audio_playing)(Machine*);
    void (*audio_pause)(Machine*, int paused);
    // Milliseconds since some fixed point, and a sleep.
    unsigned (*ticks_ms)(Machine*);
    void (*sleep_ms)(Machine*, unsigned ms);
    // The network and serial devices the serial card's back-ends use (none: no modem or port).
    const SerialHostOps* serial;
};

// The plain host: boxes and lines to standard error and output, the printer into
// "printer_out.txt" in the working directory, no requester, no sound, no clock.
void host_hooks_defaults(HostHooks* h);

// Shows an OK message box titled "Velmarune" (formatted, never cut).
void show_error(Machine* m, const char* fmt, ...);
// Shows an OK message box titled "Velmarune Request".
void show_notice(Machine* m, const char* fmt, ...);
// Asks a yes/no question titled "Velmarune Request"; without a host it answers no.
int ask_yes_no(Machine* m, const char* fmt, ...);
// 1 when nobody is there to answer a question (the plain host of a headless run): the
// questions are then printed and answered no.
int host_unattended(const Machine* m);
// Formatted text for standard output.
void host_print(Machine* m, const char* fmt, ...);
// The status message, shown for 100 frames.
void machine_status(Machine* m, const char* text);
// The status message in its short form `shown` (a status bar holds 39 characters) and in full.
void machine_status_whole(Machine* m, const char* shown, const std::string& whole);
// Tells the host of a fault (HostFault) after its message.
void machine_fault(Machine* m, int kind);
// The status bar must be drawn again.
void machine_status_changed(Machine* m);
// A line for the monitor console (kept until the monitor shows it).
void machine_console(Machine* m, const char* fmt, ...);
// "title: text" and a line end unless the text has one: how a box reads on a terminal.
void host_print_box(const char* title, const char* text);
