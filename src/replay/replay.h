#pragma once
// Runs recorded and replayed: every input that reaches the machine (keys as they join the key
// queue, typed text, the joysticks, the light pen, media going in and out, resets, NMI, the serial line's
// answers to the ACIA), each with the
// emulated cycle at which it arrived, counted from the start of the run (power-on, or the
// snapshot named at start).
//
// The host hands its inputs to the machine between two frames, and a recording stamps each
// with the cycle there; a replay puts each in at the start of the frame run that begins at its
// cycle, before any instruction of it, which is the same point of the same run. While a replay
// plays, the host's own inputs of those kinds are dropped (the hooks ask replay_blocks_host).
//
// Every hook costs one test of `Machine::replay` (null when neither runs).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/machine.h"
#include "replay/replay_file.h"

enum ReplayMode : int { REPLAY_OFF = 0, REPLAY_RECORDING = 1, REPLAY_PLAYING = 2 };

// At the end of start-up (the machine, its media and the snapshot in place): a recording into
// `path` begins, or the replay in `path` is read and checked against this machine. 0 with
// `error` set when the file cannot be read, is damaged, or needs another machine, ROM or medium
// (nothing then runs, and the machine is as it was).
int replay_record_begin(Machine* m, const char* path, const char* snapshot_path, std::string* error);
int replay_play_begin(Machine* m, const char* path, const char* snapshot_path, std::string* error);
// The end of the run: a recording's end event and its file written; a replay's end checked
// (the run must stand at the recorded end). 0 with `error` set on failure. Ends either.
int replay_finish(Machine* m, std::string* error);

// What runs now (ReplayMode); a replay played to its end counts as off.
int replay_mode(const Machine* m);
// The frames of the recording being played (its end event's count), or -1.
long replay_recorded_frames(const Machine* m);
// The emulated cycles since the start of the run (64 bits), while either runs; else 0.
uint64_t replay_cycle(const Machine* m);
// The reason a replay stopped before its end (a medium that differs), or "".
std::string replay_failure(const Machine* m);

// The frame run's hooks (core/emulator.cpp), only while Machine::replay is set: before a
// frame's first instruction (the clock moved on, due events put in), after a frame completed.
void replay_frame_begin(Machine* m);
void replay_frame_end(Machine* m);

// The input hooks. replay_blocks_host: the host's input is to be dropped (a replay plays and
// is not itself putting in an event). replay_note: an input that reached the machine, noted by
// a recording (nothing otherwise).
bool replay_blocks_host_state(const Machine* m);
void replay_note_event(Machine* m, uint8_t kind, const uint8_t* data, size_t n);
inline bool replay_blocks_host(const Machine* m) { return m->replay && replay_blocks_host_state(m); }
inline void replay_note(Machine* m, uint8_t kind, const uint8_t* data = nullptr, size_t n = 0)
{
    if (m->replay) replay_note_event(m, kind, data, n);
}
// A medium inserted: its path and the CRC-32 and size of what was read.
void replay_note_media(Machine* m, uint8_t kind, int drive, const char* path, uint32_t crc, uint32_t size);

// The serial card's ACIA asks its line through these while Machine::replay is set (a recording
// asks the back-end and keeps what it answered; a replay answers from the recording, in the
// same order of calls, and the back-end is left alone).
struct Acia6551;
int replay_serial_poll(Machine* m, Acia6551* a, uint8_t* byte);
int replay_serial_read(Machine* m, Acia6551* a, uint8_t* byte);
uint8_t replay_serial_status(Machine* m, Acia6551* a, uint8_t status);
int replay_serial_write(Machine* m, Acia6551* a, uint8_t byte);
