/*
 * Turns the tape image into signal edges. tape_stream_play counts edge_countdown down and, at an
 * edge, flips tape_bit and sets the time to the next one, from a pulse code (tape_raw_next) or a
 * bit cell (cell_half). An embedded block switches from pulses to cells by setting raw_block_end,
 * and the pulses resume once tape_pos reaches it. The turbo calls take bytes from the same
 * tape_pos without playing them. A newly loaded tape needs tape_stream_rewind first, since the
 * state holds positions in the old one.
 */
#include "tape/tape_stream.h"

namespace {

constexpr uint8_t SYNC_BYTE = 0x16;
constexpr uint8_t START_BYTE = 0x24;  // "$"
constexpr int HEADER_BYTES = 9;
constexpr int EOT_SECOND_EDGE = 108;

// The bytes that may be read: never past the buffer, whatever a restored state says.
int tape_end(const TapeImage* t) {
    int size = int(t->tape_buf.size());
    return t->tape_len < size ? (t->tape_len < 0 ? 0 : t->tape_len) : size;
}

// raw_block_end itself is outside, so reaching it hands back to the pulses without any clearing;
// at 0 no position is inside.
int inside_block(const TapeImage* t, const TapeStream* s) {
    return t->tape_is_raw && s->tape_pos >= 0 && s->tape_pos < s->raw_block_end;
}

// End of the TAP bytes being played: the tape's end, or the embedded block's.
int tap_limit(const TapeImage* t, const TapeStream* s) {
    int end = tape_end(t);
    if (!t->tape_is_raw) return end;
    return s->raw_block_end < end ? s->raw_block_end : end;
}

int cell_half(TapeStream* s, uint8_t byte) {
    int cell = s->bit_phase;
    if (cell == 1) {
        // Parity starts at 1 here and flips for each one bit, so the cells must come in order.
        // 0x16 has three one bits and ends at 0, a zero cell; 0x24 has two and ends at 1.
        s->bit_parity = 1;
        return TAPE_HALF_ZERO;
    }
    if (cell >= 2 && cell <= 9) {
        if ((byte >> (cell - 2)) & 1) {
            s->bit_parity ^= 1;
            return TAPE_HALF_ONE;
        }
        return TAPE_HALF_ZERO;
    }
    if (cell == 10) return s->bit_parity ? TAPE_HALF_ONE : TAPE_HALF_ZERO;
    return TAPE_HALF_ONE;
}

void end_truncated(const TapeImage* t, TapeStream* s) {
    // tape_eot 3 silences tape_stream_play at once, without the closing edges that follow when the
    // bytes simply run out.
    s->tape_pos = tape_end(t);
    s->tape_eot = 3;
}

}  // namespace

void tape_stream_init(TapeStream* s) { *s = TapeStream{}; }

void tape_stream_rewind(const TapeImage* t, TapeStream* s) {
    s->raw_block_end = 0;
    s->tape_eot = 0;
    s->header_gap = 0;
    s->header_end_pos = 0;
    s->leader_repeat = 0;
    s->bit_phase = 0;
    s->bit_parity = 0;
    // The fields are cleared before this because tape_raw_next may open a block right away and set
    // several of them.
    if (t->tape_is_raw) {
        s->tape_bit = tape_end(t) > 4 && t->tape_buf[4] != 0 ? 1 : 0;
        s->tape_pos = 5;
        tape_raw_next(t, s);
        return;
    }
    s->tape_pos = 0;
    s->tape_bit = 0;
    s->edge_countdown = 2;
    s->next_half = TAPE_HALF_ONE;
    if (tape_end(t) > 0) tape_find_header(t, s);
}

void tape_find_header(const TapeImage* t, TapeStream* s) {
    s->leader_repeat = 0;
    s->header_end_pos = 0;
    const int limit = tap_limit(t, s);
    int p = s->tape_pos;
    if (p < 0 || p >= limit || t->tape_buf[p] != SYNC_BYTE) return;
    int q = p;
    while (q < limit && t->tape_buf[q] == SYNC_BYTE) q++;
    if (q - p <= 2 || q >= limit || t->tape_buf[q] != START_BYTE) return;
    q++;
    if (limit - q < HEADER_BYTES) return;
    q += HEADER_BYTES;
    while (q < limit && t->tape_buf[q] != 0) q++;
    if (q >= limit) return;
    s->leader_repeat = TAPE_LEADER_REPEAT;
    // For 16 16 16 24 at position 0, nine header bytes and the name "A", the name's zero is at 14
    // and this becomes 15.
    s->header_end_pos = q + 1;
}

void tape_raw_next(const TapeImage* t, TapeStream* s) {
    const int end = tape_end(t);
    const int p = s->tape_pos;
    if (p < 0 || p >= end) {
        // Out of pulses: the transport's end-of-tape edges follow.
        s->tape_pos = end;
        s->edge_countdown = TAPE_HALF_ONE;
        return;
    }
    const uint8_t* b = t->tape_buf.data();
    const int left = end - p;
    uint8_t code = b[p];
    if (code <= 251) {
        s->edge_countdown = code * 2;
        s->tape_pos = p + 1;
    } else if (code == 252) {
        if (left < 2) return end_truncated(t, s);
        s->edge_countdown = b[p + 1] * 2;
        s->tape_pos = p + 2;
    } else if (code == 253) {
        if (left < 3) return end_truncated(t, s);
        s->edge_countdown = ((b[p + 1] << 8) | b[p + 2]) * 2;
        s->tape_pos = p + 3;
    } else if (code == 254) {
        s->tape_pos = end;
        s->tape_eot = 3;
    } else {
        if (left < 3) return end_truncated(t, s);
        int n = (b[p + 1] << 8) | b[p + 2];
        if (left - 3 < n) return end_truncated(t, s);
        // Set before tape_find_header, which takes its limit from it. The level goes low below so
        // that the edge 2 cycles on rises into cell 0. With a length of 0 the block ends at
        // tape_pos, and that edge reads a pulse code again.
        s->raw_block_end = p + 3 + n;
        s->bit_phase = 0;
        s->tape_bit = 0;
        s->tape_pos = p + 3;
        s->edge_countdown = 2;
        tape_find_header(t, s);
    }
}

int tape_stream_play(const TapeImage* t, TapeStream* s, int cycles) {
    const int end = tape_end(t);
    if (end <= 0 || s->tape_eot > 2) return 0;

    if (s->header_end_pos != 0 && s->header_end_pos == s->tape_pos) {
        s->header_gap = TAPE_HEADER_GAP;
        s->header_end_pos = 0;
    }
    if (cycles < s->edge_countdown) {
        s->edge_countdown -= cycles;
        if (s->header_gap > 0) {
            s->header_gap -= cycles;
            // Held at 1 so that the gap ends only on an edge. Counted exactly, the sixth edge at
            // 1248 is still within the 1281 cycles and the seventh at 1456 ends the gap.
            if (s->header_gap < 1) s->header_gap = 1;
        }
        return 0;
    }

    s->tape_bit ^= 1;
    int events = TAPE_PLAY_EDGE;

    if (s->header_gap > 0) {
        s->header_gap -= cycles;
        if (s->header_gap <= 0) s->header_gap = s->bit_phase == 1 ? 1 : 0;
        s->edge_countdown = TAPE_HALF_ONE;
        return events;
    }

    if (s->tape_pos >= 0 && s->tape_pos < end) {
        if (t->tape_is_raw && !inside_block(t, s)) {
            tape_raw_next(t, s);
            return events;
        }
        // A rising edge starts a cell and a falling one reuses next_half, which keeps both halves
        // equal. While leader_repeat lasts, the same byte is sent again.
        if (s->tape_bit) {
            s->next_half = cell_half(s, t->tape_buf[s->tape_pos]);
            s->bit_phase = uint8_t((s->bit_phase + 1) % TAPE_CELLS_PER_BYTE);
            if (s->bit_phase == 0) {
                if (s->leader_repeat > 0) s->leader_repeat--;
                else s->tape_pos++;
            }
        }
        s->edge_countdown = s->next_half;
        return events;
    }

    // Three closing edges: the second comes 208 cycles after the first, the third 108 after that,
    // and play then stops.
    if (s->tape_eot == 0) {
        s->edge_countdown = TAPE_HALF_ONE;
        s->tape_eot = 1;
    } else if (s->tape_eot == 1) {
        s->edge_countdown = EOT_SECOND_EDGE;
        s->tape_eot = 2;
    } else {
        s->tape_eot++;
    }
    return events | TAPE_PLAY_REDRAW;
}

void tape_stream_motor(const TapeImage* t, TapeStream* s, int on) {
    if (t->tape_is_raw && !inside_block(t, s)) return;
    const int end = tape_end(t);
    if (!on) {
        // Stopping within the first of four sync bytes leaves three, enough for tape_find_header
        // on restart; stopping within the second leaves two, which are not.
        if (s->bit_phase > 0 && s->tape_pos >= 0 && s->tape_pos < end) s->tape_pos++;
        s->bit_phase = 0;
        return;
    }
    if (s->tape_pos >= 0 && s->tape_pos < end && t->tape_buf[s->tape_pos] == SYNC_BYTE)
        tape_find_header(t, s);
}

int tape_stream_in_tap(const TapeImage* t, const TapeStream* s) {
    return !t->tape_is_raw || inside_block(t, s);
}

int tape_stream_at_end(const TapeImage* t, const TapeStream* s) {
    return s->tape_pos >= tape_end(t);
}

int tape_turbo_getsync(const TapeImage* t, TapeStream* s) {
    const int limit = tap_limit(t, s);
    int p = s->tape_pos < 0 ? 0 : s->tape_pos;
    while (p < limit && t->tape_buf[p] != SYNC_BYTE) p++;
    if (p >= limit) {
        // Outside a block the limit can lie behind tape_pos, and the position must not move back
        // to it.
        if (s->tape_pos < limit) s->tape_pos = limit;
        return 0;
    }
    s->tape_pos = p;
    return 1;
}

int tape_turbo_readbyte(const TapeImage* t, TapeStream* s, uint8_t* value) {
    const int limit = tap_limit(t, s);
    // On failure neither tape_pos nor `*value` changes.
    if (s->tape_pos < 0 || s->tape_pos >= limit) return 0;
    *value = t->tape_buf[s->tape_pos++];
    return 1;
}
