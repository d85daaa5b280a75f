/*
 * Turns a WAV recording of a tape into a stream of pulse lengths, then replaces the stretches that
 * decode as whole blocks with embedded byte blocks. tape_wav_to_pulses parses the file, picks a
 * channel and times the gaps between level changes. tape_extract_blocks rewrites that stream in
 * place, passing its pulses through BlockDecoder, which builds bits, frames and blocks and cuts
 * the decoded pulses out again. tape_wav_to_ort runs both steps, trying one bit mode after the
 * other; blocks found by an earlier pass are copied through by the later ones, and what does not
 * decode stays as pulses.
 */
#include "tape/tape_wav.h"

#include <cstring>

namespace {

constexpr uint8_t SYNC_BYTE = 0x16;
constexpr uint8_t START_BYTE = 0x24;   // "$"
constexpr int HEADER_BYTES = 9;
// A leading 1, the start bit 0, eight data bits and the parity bit.
constexpr int FRAME_BITS = 11;
constexpr double UNITS_PER_SECOND = 500000.0;  // pulse units of 2 cycles of the 1 MHz clock

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The samples pointer refers into the caller's buffer, so the buffer must outlive this record.
struct WavFormat {
    int channels;
    uint32_t rate;
    int bits;
    int block_align;
    const uint8_t* samples;
    size_t frames;
};

// Walks the RIFF chunks for "fmt " and "data". Chunks are word aligned: an odd-sized
// chunk is followed by a pad byte.
int wav_parse(const uint8_t* data, size_t len, WavFormat* f) {
    if (len < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return 0;
    int have_fmt = 0, have_data = 0;
    const uint8_t* sample_bytes = nullptr;
    size_t sample_len = 0;
    size_t p = 12;
    while (!(have_fmt && have_data)) {
        // p never passes len, so the subtraction cannot wrap; running out of chunks before both
        // are found ends here as a failure.
        if (len - p < 8) return 0;
        const uint8_t* id = data + p;
        size_t size = le32(data + p + 4);
        p += 8;
        if (size > len - p) return 0;
        const uint8_t* body = data + p;
        if (!have_fmt && std::memcmp(id, "fmt ", 4) == 0) {
            if (size != 16) return 0;
            // Format tag 1 is plain PCM.
            if (le16(body) != 1) return 0;
            f->channels = le16(body + 2);
            f->rate = le32(body + 4);
            f->block_align = le16(body + 12);
            f->bits = le16(body + 14);
            if (f->channels != 1 && f->channels != 2) return 0;
            if (f->rate == 0) return 0;
            if (f->bits != 8 && f->bits != 16) return 0;
            // Keeps every channel's sample inside its own frame and, as a side effect, the divisor
            // of the frame count nonzero.
            if (f->block_align < f->channels * (f->bits / 8)) return 0;
            have_fmt = 1;
        } else if (!have_data && std::memcmp(id, "data", 4) == 0) {
            sample_bytes = body;
            sample_len = size;
            have_data = 1;
        }
        p += size;
        if ((size & 1) && p < len) p++;
    }
    f->samples = sample_bytes;
    // A partial frame at the end is dropped by the division.
    f->frames = sample_len / size_t(f->block_align);
    return 1;
}

int wav_sample(const WavFormat& f, size_t frame, int channel) {
    const uint8_t* s = f.samples + frame * size_t(f.block_align) + size_t(channel) * size_t(f.bits / 8);
    // 8-bit WAV samples are unsigned around 128, 16-bit ones are signed.
    if (f.bits == 8) return int(s[0]) - 128;
    return int(int16_t(le16(s)));
}

// Minimum and maximum of the last `width` values pushed, over a ring of indices.
struct SlidingExtreme {
    std::vector<size_t> idx;
    std::vector<int> val;
    size_t head = 0, count = 0;
    int want_max = 0;

    void init(size_t capacity, int is_max) {
        idx.assign(capacity, 0);
        val.assign(capacity, 0);
        head = count = 0;
        want_max = is_max;
    }
    size_t at(size_t k) const { return (head + k) % idx.size(); }
    // Values that the new one matches or beats can never be the extreme again, so they leave from
    // the back and the front stays the answer. With width 3 and a maximum, pushing 5, 3, 4 leaves
    // 5, 4; pushing 1 next expires the 5 and the front is 4. Indices must rise by one per call.
    // The ring needs one slot more than the window because the new entry goes in before the
    // expired one leaves.
    void push(size_t i, int v, size_t width) {
        while (count > 0) {
            int back = val[at(count - 1)];
            if (want_max ? back <= v : back >= v) count--;
            else break;
        }
        idx[at(count)] = i;
        val[at(count)] = v;
        count++;
        while (idx[head] + width <= i) {
            head = (head + 1) % idx.size();
            count--;
        }
    }
    int front() const { return val[head]; }
};

void put_block(std::vector<uint8_t>* out, const uint8_t* header, const std::vector<uint8_t>& name,
               const std::vector<uint8_t>& data) {
    // The length counts what follows the length field: three sync bytes, the start byte, header,
    // name with its terminator, and data. It has to fit 16 bits, which finish_block checks
    // beforehand.
    size_t total = 4 + HEADER_BYTES + name.size() + data.size();
    out->push_back(0xFF);
    out->push_back(uint8_t(total >> 8));
    out->push_back(uint8_t(total & 0xFF));
    out->insert(out->end(), {SYNC_BYTE, SYNC_BYTE, SYNC_BYTE, START_BYTE});
    out->insert(out->end(), header, header + HEADER_BYTES);
    out->insert(out->end(), name.begin(), name.end());
    out->insert(out->end(), data.begin(), data.end());
}

// The frame of a sync byte, oldest bit highest: a 1, the start bit 0, 0x16 least significant
// bit first, and its parity bit.
constexpr unsigned sync_frame() {
    unsigned w = 0b10;
    int ones = 0;
    for (int k = 0; k < 8; k++) {
        unsigned b = (SYNC_BYTE >> k) & 1;
        ones += int(b);
        w = (w << 1) | b;
    }
    return (w << 1) | unsigned((ones & 1) == 0);
}

// Turns pulses into bits, bits into frames and frames into blocks. Pulses are fed in
// order together with the offset in `out` where their code was copied; a finished block
// cuts `out` back to the offset of its first pulse and appends the embedded block there.
struct BlockDecoder {
    enum State { SEARCH, SYNC, HEADER, NAME, DATA };
    enum Frame { WAIT_ONE, WAIT_START, IN_FRAME };

    std::vector<uint8_t>* out;
    TapeBitMode mode;
    int phase;
    int blocks = 0;

    int seg_pulses = 0;
    int have_half = 0, half = 0;
    // This and the other start fields hold offsets in `out`, carried along from pulse to bit to
    // block so that finish_block knows where to cut.
    size_t half_start = 0;
    int have_carry = 0, carry = 0;
    size_t carry_start = 0;
    int run_kind = -1, run_count = 0;
    size_t run_start = 0;

    // The last 11 bits, with the offset at which each began kept in a ring beside them.
    unsigned window = 0;
    int window_bits = 0;
    size_t window_start[FRAME_BITS] = {};
    int window_pos = 0;

    State state = SEARCH;
    Frame frame = WAIT_ONE;
    int frame_bits = 0, frame_ones = 0;
    unsigned frame_value = 0;
    size_t block_start = 0;
    uint8_t header[HEADER_BYTES] = {};
    int header_n = 0;
    size_t expect = 0;
    std::vector<uint8_t> name, data;

    // Forgets all partly built bits and blocks, so no block can span the point where this is
    // called. The frame state needs no reset: finding the next sync frame sets it.
    void restart() {
        seg_pulses = 0;
        have_half = have_carry = 0;
        run_kind = -1;
        run_count = 0;
        window = 0;
        window_bits = 0;
        window_pos = 0;
        state = SEARCH;
    }

    void pulse(int units, size_t offset) {
        // Two pulses make a cycle, but which one comes first is unknown. Phase 1 skips the first
        // pulse of a segment and so tries the opposite pairing to phase 0.
        if (phase == 1 && seg_pulses == 0) {
            seg_pulses++;
            return;
        }
        seg_pulses++;
        if (!have_half) {
            have_half = 1;
            half = units;
            half_start = offset;
            return;
        }
        have_half = 0;
        int cycle = half + units;
        size_t start = half_start;
        if (have_carry) {
            cycle += carry;
            start = carry_start;
            have_carry = 0;
        }
        // A cycle too short to be real is added to the next one, and the bit then begins at the
        // offset of the short cycle.
        if (cycle < TAPE_CYCLE_MERGE) {
            have_carry = 1;
            carry = cycle;
            carry_start = start;
            return;
        }
        int bit = cycle < TAPE_CYCLE_ONE_MAX ? 1 : 0;
        if (mode == TAPE_BITS_EACH_CYCLE) {
            take_bit(bit, start);
            return;
        }
        // In the other mode two equal cycles in a row make one bit. A change of kind starts the
        // count afresh, so a lone cycle is discarded and the pairing realigns.
        if (bit != run_kind) {
            run_kind = bit;
            run_count = 0;
        }
        if (run_count == 0) run_start = start;
        if (++run_count == 2) {
            run_count = 0;
            take_bit(bit, run_start);
        }
    }

    void take_bit(int bit, size_t start) {
        // The window is kept up to date in every state, so that a search resumed after an error
        // can match a sync frame begun before it.
        window = ((window << 1) | unsigned(bit)) & ((1u << FRAME_BITS) - 1);
        window_start[window_pos] = start;
        window_pos = (window_pos + 1) % FRAME_BITS;
        if (window_bits < FRAME_BITS) window_bits++;

        if (state == SEARCH) {
            // Tested after each bit, so the sync frame is found at any bit alignment.
            if (window_bits == FRAME_BITS && window == sync_frame()) {
                block_start = window_start[window_pos];  // the oldest bit of the window
                state = SYNC;
                frame = WAIT_ONE;
            }
            return;
        }
        switch (frame) {
        case WAIT_ONE:
            // At least one 1 must separate frames; further ones are skipped while waiting for the
            // start bit.
            if (bit) frame = WAIT_START;
            else state = SEARCH;
            break;
        case WAIT_START:
            if (!bit) {
                frame = IN_FRAME;
                frame_bits = frame_ones = 0;
                frame_value = 0;
            }
            break;
        case IN_FRAME:
            frame_ones += bit;
            if (frame_bits < 8) {
                frame_value |= unsigned(bit) << frame_bits;
                frame_bits++;
                break;
            }
            frame = WAIT_ONE;
            // The count includes the parity bit and must be odd; a bad frame abandons the whole
            // block and its pulses stay in `out`.
            if (frame_ones & 1) take_byte(uint8_t(frame_value));
            else state = SEARCH;
            break;
        }
    }

    void take_byte(uint8_t v) {
        switch (state) {
        case SEARCH:
            break;
        case SYNC:
            if (v == START_BYTE) {
                state = HEADER;
                header_n = 0;
            } else if (v != SYNC_BYTE) {
                state = SEARCH;
            }
            break;
        case HEADER: {
            header[header_n++] = v;
            if (header_n < HEADER_BYTES) break;
            // End and start addresses, high byte first. An end of 0x0520 and a start of 0x0501
            // give 0x20 data bytes; equal addresses give one, so the DATA state always has a byte
            // to wait for.
            int end = (header[4] << 8) | header[5];
            int start = (header[6] << 8) | header[7];
            if (end < start) {
                state = SEARCH;
                break;
            }
            expect = size_t(end - start + 1);
            name.clear();
            state = NAME;
            break;
        }
        case NAME:
            name.push_back(v);
            // The terminator is kept as part of the name, since the embedded block needs it. A
            // name may have TAPE_NAME_MAX characters before it.
            if (v == 0) {
                data.clear();
                state = DATA;
            } else if (name.size() > size_t(TAPE_NAME_MAX)) {
                state = SEARCH;
            }
            break;
        case DATA:
            data.push_back(v);
            if (data.size() == expect) finish_block();
            break;
        }
    }

    void finish_block() {
        if (4 + HEADER_BYTES + name.size() + data.size() > 0xFFFF) {
            state = SEARCH;
            return;
        }
        // The pulse that completed the block was copied to `out` before it was decoded, so the cut
        // removes it too. Offsets gathered so far are stale afterwards, hence the restart below.
        out->resize(block_start);
        put_block(out, header, name, data);
        blocks++;
        // The pulses after a block go on in the pairing that decoded it.
        restart();
        // A nonzero count stops phase 1 from skipping another pulse, which would flip the pairing.
        seg_pulses = 1;
    }
};

int extract_pass(std::vector<uint8_t>* ort, TapeBitMode mode, int phase) {
    // The old stream is moved aside and the new one is built in the caller's vector.
    const std::vector<uint8_t> in = std::move(*ort);
    std::vector<uint8_t>& out = *ort;
    out.clear();
    out.reserve(in.size());
    const size_t n = in.size();
    // The five header bytes are copied as they are.
    size_t p = n < 5 ? n : 5;
    out.insert(out.end(), in.begin(), in.begin() + long(p));

    BlockDecoder dec;
    dec.out = &out;
    dec.mode = mode;
    dec.phase = phase;
    while (p < n) {
        uint8_t c = in[p];
        int units;
        size_t code_len;
        if (c <= 251) {
            units = c;
            code_len = 1;
        } else if (c == 252) {
            if (n - p < 2) break;
            units = in[p + 1];
            code_len = 2;
        } else if (c == 253) {
            if (n - p < 3) break;
            units = (in[p + 1] << 8) | in[p + 2];
            code_len = 3;
        } else if (c == 254) {
            // Decoding stops at this code, as it does at a truncated one; the rest is copied
            // unchanged after the loop.
            break;
        } else {
            if (n - p < 3) break;
            size_t m = size_t((in[p + 1] << 8) | in[p + 2]);
            if (n - p - 3 < m) break;
            out.insert(out.end(), in.begin() + long(p), in.begin() + long(p + 3 + m));
            p += 3 + m;
            // Pulses on either side of an embedded block are not joined, so a later cut cannot
            // reach back into it.
            dec.restart();
            continue;
        }
        size_t offset = out.size();
        out.insert(out.end(), in.begin() + long(p), in.begin() + long(p + code_len));
        p += code_len;
        dec.pulse(units, offset);
    }
    out.insert(out.end(), in.begin() + long(p), in.end());
    return dec.blocks;
}

}  // namespace

void tape_put_pulse(std::vector<uint8_t>* ort, int units) {
    if (units < 0) units = 0;
    if (units > 0xFFFF) units = 0xFFFF;
    // Byte values from 252 up are codes, so 252 to 255 need a prefix. A length of 300 becomes 253,
    // 1, 44.
    if (units <= 251) {
        ort->push_back(uint8_t(units));
    } else if (units <= 255) {
        ort->push_back(252);
        ort->push_back(uint8_t(units));
    } else {
        ort->push_back(253);
        ort->push_back(uint8_t(units >> 8));
        ort->push_back(uint8_t(units & 0xFF));
    }
}

int tape_wav_to_pulses(const uint8_t* data, size_t len, std::vector<uint8_t>* ort) {
    // Cleared before the input is read, so `data` must not point into `ort`. On failure it stays
    // empty.
    ort->clear();
    WavFormat f{};
    if (!data || !wav_parse(data, len, &f)) return 0;

    int channel = 0;
    if (f.channels == 2 && f.frames > 0) {
        int lo[2] = {wav_sample(f, 0, 0), wav_sample(f, 0, 1)};
        int hi[2] = {lo[0], lo[1]};
        for (size_t i = 1; i < f.frames; i++) {
            for (int c = 0; c < 2; c++) {
                int s = wav_sample(f, i, c);
                if (s < lo[c]) lo[c] = s;
                if (s > hi[c]) hi[c] = s;
            }
        }
        // The channel with the wider swing is used; a tie keeps the first.
        if (hi[1] - lo[1] > hi[0] - lo[0]) channel = 1;
    }

    // The window spans at least one sample, even for rates below 700 Hz.
    size_t width = f.rate / 700;
    if (width < 1) width = 1;
    size_t capacity = (width < f.frames ? width : f.frames) + 1;
    SlidingExtreme lo, hi;
    lo.init(capacity, 0);
    hi.init(capacity, 1);
    // Each call pushes a sample into both windows, so it must run exactly once per frame, in
    // order. The level is 1 above the midpoint of the recent extremes, which follows drift and
    // changes in volume. In steady silence both extremes equal the sample and the level is 0.
    auto level_at = [&](size_t i) {
        int s = wav_sample(f, i, channel);
        lo.push(i, s, width);
        hi.push(i, s, width);
        int mn = lo.front(), mx = hi.front();
        if (i + 1 < width) {  // the window still holds some of the zeros before the start
            if (mn > 0) mn = 0;
            if (mx < 0) mx = 0;
        }
        int threshold = mn + (mx - mn) / 2;
        return s > threshold ? 1 : 0;
    };

    std::vector<int> pulses;
    int initial = 0;
    if (f.frames > 0) {
        initial = level_at(0);
        // At 44100 Hz a sample lasts about 11.34 units, so an edge ten samples after the last one
        // gives a pulse of 113.
        const double unit = UNITS_PER_SECOND / double(f.rate);
        int prev = initial;
        double t = 0.0;
        for (size_t i = 1; i < f.frames; i++) {
            t += unit;
            int lv = level_at(i);
            if (lv == prev) continue;
            prev = lv;
            // Reached only at rates above 500000 Hz, where one sample is shorter than a unit.
            if (t < 1.0) {
                // Too short to write: the change is dropped and the pulses on either side
                // become one.
                if (pulses.empty()) {
                    initial ^= 1;
                } else {
                    t += pulses.back();
                    pulses.pop_back();
                }
                continue;
            }
            pulses.push_back(t >= 65535.0 ? 65535 : int(t));
            t = 0.0;
        }
    }

    ort->reserve(5 + pulses.size() * 2);
    ort->insert(ort->end(), {'O', 'R', 'T', 0, uint8_t(initial)});
    for (int d : pulses) tape_put_pulse(ort, d);
    return 1;
}

int tape_extract_blocks(std::vector<uint8_t>* ort, TapeBitMode mode) {
    if (ort->size() < 5) return 0;
    int found = 0;
    // The second pass works on the output of the first, so it only decodes pulses that the first
    // left over.
    for (int phase = 0; phase < 2; phase++) found += extract_pass(ort, mode, phase);
    return found;
}

int tape_wav_to_ort(const uint8_t* data, size_t len, std::vector<uint8_t>* ort) {
    if (!tape_wav_to_pulses(data, len, ort)) return 0;
    tape_extract_blocks(ort, TAPE_BITS_EACH_CYCLE);
    tape_extract_blocks(ort, TAPE_BITS_CYCLE_PAIRS);
    return 1;
}
