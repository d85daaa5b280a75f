#pragma once
// The tape's signal as the transport plays it into the VIA's CB1 line: the part of the
// transport that depends only on the tape image and the play position.
//
// TAP bytes go out as 14 bit cells each: cell 0 a one, cell 1 the start bit (a zero),
// cells 2-9 the data bits from bit 0 up, cell 10 the parity bit (a one when the byte
// has an even number of one bits), cells 11-13 ones. A one is a full signal cycle of
// 2 x 208 CPU cycles, a zero 2 x 416. Each cell starts with a rising edge. A leader of more
// than two sync bytes followed by "$", a header and a name plays its first sync byte 81
// times, and 1281 cycles of ones follow the name.
//
// ORT pulses play one code per edge (code x 2 cycles); an embedded TAP block plays as TAP
// bytes and then the pulses go on.
//
// The caller (the transport) owns the motor, the turbo traps, CB1 and the status bar:
// tape_stream_play reports an edge (TAPE_PLAY_EDGE: pass tape_bit to CB1) and a change
// that wants the status bar redrawn (TAPE_PLAY_REDRAW); tape_stream_rewind leaves tape_bit
// as CB1 should show it for an ORT tape.
#include <cstdint>

#include "tape/tape_image.h"

constexpr int TAPE_HALF_ONE = 208;     // cycles per half cycle of a one
constexpr int TAPE_HALF_ZERO = 416;    // cycles per half cycle of a zero
constexpr int TAPE_CELLS_PER_BYTE = 14;
constexpr int TAPE_LEADER_REPEAT = 80;
constexpr int TAPE_HEADER_GAP = 1281;

struct TapeStream {
    int tape_pos;        // next byte or pulse code
    uint8_t tape_bit;    // signal level
    uint8_t bit_phase;   // cell of the current byte, 0-13
    uint8_t bit_parity;
    int edge_countdown;  // cycles to the next edge
    int next_half;       // cycles per half of the current cell
    int leader_repeat;   // further repeats of the current sync byte
    int header_end_pos;  // position just after the header's name, 0 if none
    int header_gap;      // cycles of ones still to send after the header, 0 if none
    int tape_eot;        // 0-3, 3 once the tape has ended
    int raw_block_end;   // end of the embedded TAP block being played, 0 if none
};

enum TapePlayEvent : int {
    TAPE_PLAY_EDGE = 1,
    TAPE_PLAY_REDRAW = 2,
};

void tape_stream_init(TapeStream* s);

// Back to the start of the tape.
void tape_stream_rewind(const TapeImage* t, TapeStream* s);

// Looks at tape_pos for a leader of more than two sync bytes, "$", 9 header bytes and a
// name lying inside the tape (or the embedded block being played); sets leader_repeat
// and header_end_pos for it, or clears them.
void tape_find_header(const TapeImage* t, TapeStream* s);

// Reads the ORT code at tape_pos and sets edge_countdown, or starts an embedded block, or
// ends the tape.
void tape_raw_next(const TapeImage* t, TapeStream* s);

// Advances the signal by `cycles` with the motor running. Returns TapePlayEvent bits.
int tape_stream_play(const TapeImage* t, TapeStream* s, int cycles);

// The motor relay changed to `on` while the bit stream (not turbo loading) is in charge:
// stopping in the middle of a TAP byte skips to the next byte; starting on a sync byte
// looks for a header. Does nothing for ORT pulses outside an embedded block.
void tape_stream_motor(const TapeImage* t, TapeStream* s, int on);

// True while tape_pos is in TAP bytes: a TAP tape, or inside an ORT embedded block.
int tape_stream_in_tap(const TapeImage* t, const TapeStream* s);

// True once the play position is at or beyond the tape's end.
int tape_stream_at_end(const TapeImage* t, const TapeStream* s);

// Turbo loading: moves tape_pos to the next sync byte (staying put when it is one).
// Returns 1 when one was found; otherwise tape_pos is left at the end of the TAP bytes.
int tape_turbo_getsync(const TapeImage* t, TapeStream* s);

// Turbo loading: the byte at tape_pos, then tape_pos + 1. Returns 0 past the TAP bytes.
int tape_turbo_readbyte(const TapeImage* t, TapeStream* s, uint8_t* value);
