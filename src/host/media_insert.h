#pragma once
// Media files chosen from the menus, dropped on the window, picked from the recent files or
// named on the command line: the file's contents say what it is (disk/media_detect.h), and a
// disk made for another machine or disk interface asks first whether to switch to it.
//
// Each flow ends by returning to emulation; a cancelled requester leaves the menu as it was.
// With the monitor's "Autoload symbols file" on, a tape or disk that goes in also loads the
// user symbols from the file "symbols" in the working directory, when it is there.
#include <string>

struct HostSession;
struct StartupOptions;

// "Insert tape..." and "Insert disk 0..." to "Insert disk 3...". 1 when a file was chosen.
int menu_insert_tape(HostSession* s);
// "Save snapshot..." and "Load snapshot...": the requester, then snapshot_save or snapshot_load
// (which show their own failures). Return 0 when the requester was cancelled.
int menu_save_snapshot(HostSession* s);
int menu_load_snapshot(HostSession* s);
// Ctrl+Backspace and the main menu's "Rewind 1 second": one second of emulated time back
// (rewind_step), said on the status line. Returns 1 when the machine went back.
int host_rewind(HostSession* s);
int menu_insert_disk(HostSession* s, int drive);
// A file chosen already: the flow of "Insert tape..." for tapes, snapshots and unknown files,
// the flow of "Insert disk 0..." for disk images. A file that is not there (or not a regular
// file) is reported and changes nothing. Returns 1 when the file was taken.
int media_insert_path(HostSession* s, const std::string& path);
// The flows after the choice, with the detection result.
void insert_tape_chosen(HostSession* s, const std::string& path, int detected);
void insert_disk_chosen(HostSession* s, const std::string& path, int drive, int detected);
// A file dropped on the window (SDL_DROPFILE).
void media_drop(HostSession* s, const char* file);
// The media files named at start go to the recent files.
void recent_note_startup(HostSession* s, const StartupOptions* o);
