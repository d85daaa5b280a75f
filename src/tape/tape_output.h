#pragma once
// Tape output recording: what the Oric writes to tape, by toggling PB7 of the main VIA, goes
// into an ORT file with its timing, so that any saving routine can be played back later.
//
// The file: "ORT" 0, the level after the first recorded edge, then one pulse code per edge
// giving the cycles since the edge before in units of 2 cycles (tape_image.h): 0-251 one
// byte, 252-255 as 0xFC and the count, longer ones as 0xFD and 16 bits (0xFD 0xFF 0xFF for
// anything past 131071 cycles). Bytes that the turbo save traps catch while a recording runs
// with turbo tape on go into the same file as an embedded TAP block (0xFF, 16-bit length,
// the bytes); the recording's edges are ignored meanwhile.
//
// Counting: tape_tick (tape_transport.h) adds every instruction's cycles to
// `tape_out_cycles` once the first edge is recorded; tape_output_pb7 is the main VIA's PB7
// slot and records an edge whenever PB7 as driven (DDRB AND ORB, bit 7) changes.
#include <cstddef>
#include <string>

struct Machine;
struct SaveFile;

constexpr const char* TAPE_MENU_RECORD = "Save tape output...";
constexpr const char* TAPE_MENU_STOP = "Stop tape recording";

// The menu action "Save tape output...": asks for a file (tapes directory) and starts, or
// stops the recording that runs.
void tape_output_toggle(Machine* m);
// Starts recording to the file the requester returned: its directory becomes the tapes
// directory; a trailing ".tap" (any case) is dropped and ".ort" added unless present.
// Shows "Unable to create file" and returns 0 when the file cannot be created (the file
// helper's "'NAME': REASON" when a directory or device is in its place). The recording goes
// to a temporary file beside it until it stops.
int tape_output_start(Machine* m, const char* chosen_path);
// Ends the recording (and an embedded block it takes): the file is complete and takes its
// name's place; when that fails, the status line says so and why.
void tape_output_stop(Machine* m);
// 1 while a recording runs.
int tape_output_active(const Machine* m);
// The menu entry's text for the current state.
const char* tape_output_menu_text(const Machine* m);

// The main VIA changed PB7.
void tape_output_pb7(Machine* m);

// Turbo saves into the recording: starts an embedded block (the recording file becomes the
// turbo save file), adds bytes to it, and finishes it with its length.
void tape_output_begin_block(Machine* m);
void tape_output_block_bytes(Machine* m, const unsigned char* bytes, size_t n);
void tape_output_end_block(Machine* m);

// Saves' messages. The reason of a file helper's error about save `s` ("'NAME': REASON" gives
// "REASON"), short enough for the status line.
std::string tape_save_reason(const SaveFile& s, const std::string& error);
// A save that could not begin: a notice "Unable to create file" with the helper's "'NAME':
// REASON", and the reason on the status line.
void tape_save_refused(Machine* m, const std::string& error);
