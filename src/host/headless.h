#pragma once
// The headless front end: no window and no sound device, warp speed, for scripts and tests.
// Boxes print "TITLE: TEXT" to standard error and answer OK or No, file requesters cancel,
// monitor console lines are kept and printed when the run stops in the monitor (exit code 2).
struct Machine;
struct StartupOptions;

// Exit codes of a headless run beside 0 (all went well), 1 (start-up failed: a ROM, a file
// that cannot be read, a bad option) and 2 (stopped in the monitor with no script to go on).
// When several apply, the highest is given; a run ended by SIGTERM or SIGINT exits with
// 128 + the signal's number after it has ended cleanly.
constexpr int HEADLESS_EXIT_FILE_UNUSED = 3;    // a file named at start was refused (bad content)
constexpr int HEADLESS_EXIT_SAVE_FAILED = 4;    // a save or an output file could not be written
constexpr int HEADLESS_EXIT_CHANGES_LOST = 5;   // a modified disk went out without being saved

// The whole headless run after the settings are read; returns the exit code.
int headless_run(Machine* m, const StartupOptions* o);
// At the end of a scripted run (either front end): the text screen and the frame as
// --screen-text and --screen-png ask. Returns 0, or 1 when a file could not be written.
int write_screen_outputs(Machine* m, const StartupOptions* o);
// When any run ends (either front end): the machine saved as --save-snapshot asks. Returns 0,
// or 1 when the snapshot could not be written (the reason has been shown).
int save_snapshot_at_end(Machine* m, const StartupOptions* o);
