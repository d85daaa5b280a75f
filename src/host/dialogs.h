#pragma once
// The host's file requesters and web links.
//
// A file requester is the desktop's own dialog: zenity ("--file-selection", "--save" for the
// disk and snapshot saves), or kdialog when zenity is missing. It is started with an argument
// vector (never through a shell, so nothing in a path is ever interpreted) and its standard
// output read through a pipe; the dialog is modal, the main loop waits for it. Each kind of
// request has two filters, the kind's own (shown first, so it is the one selected) and "All
// Files"; the chosen path is then checked: its directory must exist, and for the load kinds it
// must be an existing regular file. A failed check, a dialog that crashed or was killed, or an
// answer that cannot be a path says why in a "Velmarune Request" box and counts as a cancel.
// The working directory is the same afterwards as before.
//
// The remembered directory and name of a request are its caller's; on a confirmed choice the
// path is split at its last '/' into the two.
#include <string>
#include <vector>

struct HostSession;
struct Machine;

enum RequesterKind : int {
    REQ_DISK_LOAD = 0,
    REQ_DISK_SAVE,
    REQ_TAPE_LOAD,
    REQ_TAPE_SAVE,
    REQ_RAWTAPE_SAVE,
    REQ_SNAPSHOT_LOAD,
    REQ_SNAPSHOT_SAVE,
    REQ_MAPPING_LOAD,
    REQ_MAPPING_SAVE,
    REQ_KIND_COUNT,
};

struct RequesterInfo {
    const char* description;   // the kind's filter, as shown
    const char* patterns;      // its patterns, blank-separated
    int save_dialog;           // the save form of the dialog
    int file_must_exist;       // a load: the file must be there
};
const RequesterInfo& requester_info(int kind);

constexpr size_t REQUEST_PATH_MAX = 4095;   // longest path a requester accepts
constexpr size_t REQUEST_NAME_MAX = 511;    // longest remembered file name

// What a dialog run gave.
enum DialogStatus : int {
    DIALOG_CHOSEN = 0,
    DIALOG_CANCELLED = 1,
    DIALOG_FAILED = 2,    // crashed, killed, or an answer that is no path (see `error`)
    DIALOG_MISSING = 3,   // the program could not be started
};
struct DialogResult {
    int status = DIALOG_CANCELLED;
    std::string path;
    std::string error;
};

// The first of zenity and kdialog found in PATH, as a full path; "" when neither is there.
std::string dialog_program();
// The argument vector for `program` (its base name decides the form) for a request of `kind`,
// opening at `start` (a directory ending in '/', or a directory and a file name).
std::vector<std::string> dialog_command(const std::string& program, int kind, const char* title,
                                        const std::string& start);
// Runs the argument vector and reads the answer (at most REQUEST_PATH_MAX + 1 bytes are kept).
DialogResult dialog_run(const std::vector<std::string>& argv);
// Checks a chosen path for the kind; 0 with the reason in `why`.
int requester_check(int kind, const std::string& path, std::string* why);
// Splits a confirmed path into directory and name (the name cut to REQUEST_NAME_MAX).
void requester_split(const std::string& path, std::string* dir, std::string* name);
// Directory, a '/' unless it is empty or ends in one, then the name.
std::string path_join(const std::string& dir, const std::string& name);
// Text safe to show: bytes that do not form UTF-8, and control characters other than line
// breaks, become '?'.
std::string display_text(const std::string& text);

// The session's requester (MenuState::requester's default): the dialog, the checks, the split.
// Returns 1 when a file was chosen.
int file_requester_dialog(HostSession* s, const char* title, std::string* dir, std::string* name, int kind);
// Through the session's requester (which tests may replace).
int file_requester(HostSession* s, const char* title, std::string* dir, std::string* name, int kind);
// The machine's request_file hook: the save requesters of the turbo tape, the tape output and
// the disks, with the session's remembered names.
int session_request_file(Machine* m, int kind, const char* dir, std::string* out);
// Opens a web address in the user's browser.
void shell_open_url(HostSession* s, const char* url);
// Creates a directory and its parents; 1 when it exists afterwards.
int dialogs_make_dirs(const std::string& dir);
