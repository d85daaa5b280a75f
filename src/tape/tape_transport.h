#pragma once
// The cassette deck: the transport that plays the tape into the main VIA's CB1 line under
// the motor relay on PB6, the ROM traps of turbo tape, and the file side of saving.
//
// Clocking: tape_tick runs at the start of every clocking of the main VIA with the cycles of
// the instruction about to execute (its clock hook). In order it counts the cycles of a
// running tape-output recording (tape_output.h), drives CB1 from the vertical sync while the
// VSync hack is on, and, with a tape in and the motor running, plays the signal
// (tape_stream.h): each edge goes to CB1 and, with the tape-noise option, to the AY's tape
// noise queue. Turbo loading stops the signal while the traps below are in charge.
//
// ROM traps (tape_traps, before every instruction while the system ROM is mapped), at the
// addresses of the ROM's patch file (rom_patches.h):
//   file names   CLOAD/RECALL: the name asked for is remembered (auto-insert looks for a file
//                of that name in the tapes directory); CSAVE/STORE: a file "NAME.tap" is
//                opened there for the turbo save, or the recording takes the saved bytes as an
//                embedded TAP block; the command's end closes it.
//   turbo load   the synchronisation search and the byte reader are answered from the TAP
//                bytes at the play position, without the bit stream.
//   turbo save   every byte and leader the ROM writes goes to the save file.
// A trap "jumps" by preparing the instruction at the routine's exit in place of the one at
// its entry.
//
// Host services: message boxes, the status line and the file requester of a nameless turbo
// save and of the recording through the machine's host hooks (no requester: cancelled).
//
// Files: a turbo save goes into a temporary file beside its target (core/host_files.h), which
// replaces the target only when the command reaches its end (the status line then says "Saved
// to NAME", or that the save failed and why). A save cut short (another save begins, the
// machine is torn down) is dropped: a file of that name keeps what it held.
//
// Saved state: the transport (TapeStream, whole), the motor line (Machine::tape_motor) and
// the turbo load's two members of TapeDeck; the tape image is media; the files of saving and
// recording belong to the host and are never saved.
#include <cstddef>
#include <string>

#include "core/save_file.h"

struct Machine;

constexpr const char* TAPE_MSG_CREATE_FAILED = "Unable to create file";

struct TapeDeck {
    // --- Saved: turbo loading ---------------------------------------------------------------
    int saved_sp;            // stack pointer at a synchronisation search begun without a tape; -1 none
    int turbo_suspended;     // the ROM reads this block through the bit stream

    // --- Not saved: the files of saving and recording, open on the host, and the hook ------

    // Turbo saving: a file of its own, or the recording while it takes an embedded block.
    SaveFile turbo_save;     // the file of its own, open while a save runs
    int turbo_into_recording;   // the save's bytes go into the recording's embedded block
    std::string turbo_save_name;
    int turbo_off_reported;  // the user was told that this run's ROM has no turbo tape

    // Tape output recording (tape_output.h), committed when it stops.
    SaveFile tape_out;
    int tape_out_cycles;     // cycles since the last recorded edge; -1 before the first
    int tape_out_level;      // PB7 as last recorded
    int turbo_block_len;     // bytes in the embedded block being written
    long turbo_block_pos;    // file position of its length field

    // The remembered name of the recording file (the tapes directory is Options::tapepath).
    std::string tape_out_name;

    // Called when tape_quiet_cycles may have become smaller outside tape_tick (a trap fired, a
    // tape came in, the motor or the turbo switch changed): a frame run that clocks the main
    // VIA in batches must ask again before the next instruction.
    void (*on_timing_change)(Machine* m);
};
// Where the saved section ends.
inline constexpr auto TAPE_DECK_UNSAVED_FROM = &TapeDeck::turbo_save;

// Program start: no files open, no search waiting.
void tape_deck_defaults(Machine* m);
// Machine set-up: forget a synchronisation search and a suspended turbo load.
void tape_turbo_reset(Machine* m);

// Back to the start of the tape (after loading, the auto-rewind option, the menu).
void tape_rewind(Machine* m);
// Advances the transport by CPU cycles; the main VIA's clock hook. Most clockings find the
// deck idle (no recording counts, the VSync hack off and its countdown over, the motor off):
// that is answered inline. (tape_tick and tape_quiet_cycles are templates only so that this
// header, which the Machine record's header includes, need not see that record.)
void tape_tick_deck(Machine* m, unsigned cycles);
template <class M> inline bool tape_idle(const M* m)
{
    return !(m->tape_motor | m->opt.vsynchack | m->ula.vsync_count) && !m->tape_deck.tape_out.f;
}
template <class M> inline void tape_tick(M* m, unsigned cycles)
{
    if (!tape_idle(m)) tape_tick_deck(m, cycles);
}
// How many cycles may pass in one tape_tick, however they are grouped, without the transport
// (or the VSync hack) missing its moment: the result is the same as tick by tick. With the
// motor and the VSync hack off, nothing of the deck has a moment.
constexpr unsigned TAPE_QUIET_FOREVER = 0x7FFFFFFF;
unsigned tape_quiet_cycles_deck(const Machine* m);
template <class M> inline unsigned tape_quiet_cycles(const M* m)
{
    return (m->tape_motor | m->opt.vsynchack) ? tape_quiet_cycles_deck(m) : TAPE_QUIET_FOREVER;
}
// The motor relay on PB6 changed.
void tape_set_motor(Machine* m, int on);
// The ROM traps, run once per instruction between the prestep and the execution.
void tape_traps(Machine* m);
// Looks for a header at the play position (see tape_stream.h).
void tape_find_header(Machine* m);

// Inserts a tape file (menu, command line, auto-insert): loads it (tape_image.h), shows a
// message box for a file that is not a tape, rewinds and refreshes the status message.
// Returns 1 when the tape is in. A file that cannot be opened leaves the previous tape.
int tape_insert(Machine* m, const char* path);
// Takes the tape out (the name the ROM asked for is kept).
void tape_eject(Machine* m);
// Opens the tape named by the ROM (`wanted_name`) from the tapes directory.
int tape_autoinsert(Machine* m);
// The turbo tape menu switch: flips the option and resumes turbo loading.
void tape_toggle_turbo(Machine* m);
// Sets the turbo tape option (command line, configuration).
void tape_set_turbo(Machine* m, int on);
// The tape-noise option; off also silences the tape noise at once.
void tape_set_noise(Machine* m, int on);
// Tells the sound generator whether tape noise is heard: the tape-noise option, unless a TAP
// tape loads through turbo tape.
void tape_update_noise(Machine* m);
// Shows the tape's status message: the icons, the motor and the name, or the empty deck.
void tape_show_status(Machine* m);
// 1 when the play position is at or past the end of the tape.
int tape_at_end(const Machine* m);

// The status bar's tape icon, by GUI image number.
enum TapeIcon : int {
    TAPE_ICON_EJECTED = 6,   // no tape
    TAPE_ICON_PAUSE = 7,     // stopped before its end
    TAPE_ICON_PLAY = 8,      // motor running
    TAPE_ICON_STOP = 9,      // stopped at its end
    TAPE_ICON_RECORD = 10,   // tape output being recorded
};
TapeIcon tape_icon(const Machine* m);
// 1 while a tape plays into the machine at its own speed: a tape in, the motor on, and no
// turbo loading answering for it (turbo tape off, or no traps for this ROM). The status bar
// may say so ("real-speed loading"), since such a load takes minutes.
int tape_real_speed_loading(const Machine* m);
// The monitor's tape counters, "OFS %08u  LEN %08u" with the play position and the length.
int tape_counter_text(const Machine* m, char* out, size_t out_size);

// Machine teardown: drops a turbo save that has not reached its end (a file of that name is
// left as it was), finishes and commits a recording, frees the tape.
void tape_shutdown(Machine* m);
