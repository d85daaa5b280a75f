/*
 * Synthesises tape recordings from TAP bytes. The bytes first become a list of half-wave lengths
 * in CPU cycles, and that list is then packed as ORT data or sampled into a WAV with offset, noise
 * and optional smoothing. The noise seed depends on the format alone, so the same input gives the
 * same bytes each time.
 */
#include "support/tape_synth.h"

#include <cstring>

namespace {

constexpr int HALF_ONE = 208;
constexpr int HALF_ZERO = 416;
constexpr int IDLE_CYCLES = 40;  // one-cycles before and after the recording
constexpr int GAP_HALVES = 6;    // ones after a header's name

// Writes 14 cells of two equal halves: a one, a zero start bit, eight data bits lowest first,
// parity, and three ones. Parity makes the number of ones odd: 0x16 has three, so its parity cell
// is 0. It then has seven cells of each kind and lasts 7 * 416 + 7 * 832 = 8736 cycles.
void put_byte(std::vector<int>* h, uint8_t b) {
    int ones = 0;
    int cells[14];
    cells[0] = 1;
    cells[1] = 0;
    for (int k = 0; k < 8; k++) {
        cells[2 + k] = (b >> k) & 1;
        ones += cells[2 + k];
    }
    cells[10] = (ones % 2 == 0) ? 1 : 0;
    cells[11] = cells[12] = cells[13] = 1;
    for (int c : cells) {
        int len = c ? HALF_ONE : HALF_ZERO;
        h->push_back(len);
        h->push_back(len);
    }
}

// Position just after the name when a leader of more than two syncs, "$", a header and
// a name start at p; 0 otherwise.
size_t header_end(const uint8_t* d, size_t len, size_t p) {
    size_t q = p;
    while (q < len && d[q] == 0x16) q++;
    if (q - p <= 2 || q >= len || d[q] != 0x24) return 0;
    // Skips the "$" and nine header bytes. With three syncs and the name "AB", the name starts at
    // 13, its zero is at 15 and the result is 16. A match is at least 14, so 0 is free to mean
    // none.
    q += 1 + 9;
    if (q > len) return 0;
    while (q < len && d[q] != 0) q++;
    return q < len ? q + 1 : 0;
}

void put16(std::vector<uint8_t>* o, int v) {
    o->push_back(uint8_t(v & 0xFF));
    o->push_back(uint8_t((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>* o, uint32_t v) {
    put16(o, int(v & 0xFFFF));
    put16(o, int(v >> 16));
}

struct Noise {
    uint32_t state;
    int next(int amplitude) {
        state = state * 1664525u + 1013904223u;
        if (amplitude <= 0) return 0;
        // Maps to -amplitude..amplitude inclusive: for 3, a remainder of 0..6 becomes -3..3. The
        // low eight bits are dropped because they repeat soonest in such a generator.
        return int((state >> 8) % uint32_t(2 * amplitude + 1)) - amplitude;
    }
};

}  // namespace

std::vector<int> tape_synth_halves(const uint8_t* tap, size_t len, int leader_extra) {
    std::vector<int> h;
    size_t gap_at = 0;
    for (size_t i = 0; i < len; i++) {
        int copies = 1;
        // Tested at the first sync of a run, so a leader is lengthened once. The match goes by
        // bytes alone: program data shaped like a leader and header is treated the same way.
        if (tap[i] == 0x16 && (i == 0 || tap[i - 1] != 0x16)) {
            size_t e = header_end(tap, len, i);
            if (e) {
                copies += leader_extra;
                gap_at = e;
            }
        }
        for (int c = 0; c < copies; c++) put_byte(&h, tap[i]);
        // The pause follows the name's closing zero. Its even number of halves keeps the following
        // cells on the same polarity.
        if (gap_at && i + 1 == gap_at) {
            for (int g = 0; g < GAP_HALVES; g++) h.push_back(HALF_ONE);
            gap_at = 0;
        }
    }
    return h;
}

std::vector<uint8_t> tape_synth_ort(const std::vector<int>& halves) {
    std::vector<uint8_t> o = {'O', 'R', 'T', 0, 1};
    for (int c : halves) {
        // Lengths are stored in units of two cycles, so 208 becomes the single byte 104. Values
        // 252 to 255 need a prefix because 252 and 253 are markers themselves; 1000 cycles give
        // 500, written as 253, 1, 244. The two-byte form holds lengths up to 131071 cycles.
        int u = c / 2;
        if (u <= 251) {
            o.push_back(uint8_t(u));
        } else if (u <= 255) {
            o.push_back(252);
            o.push_back(uint8_t(u));
        } else {
            o.push_back(253);
            o.push_back(uint8_t(u >> 8));
            o.push_back(uint8_t(u & 0xFF));
        }
    }
    return o;
}

std::vector<uint8_t> tape_wav_file(int rate, int bits, int channels, const std::vector<int>& samples,
                                   bool odd_chunk) {
    const int bytes = bits / 8;
    const size_t data_len = samples.size() * size_t(bytes);
    std::vector<uint8_t> o;
    o.reserve(64 + data_len);
    o.insert(o.end(), {'R', 'I', 'F', 'F'});
    put32(&o, 0);
    o.insert(o.end(), {'W', 'A', 'V', 'E'});
    if (odd_chunk) {
        o.insert(o.end(), {'L', 'I', 'S', 'T'});
        // The odd length 5 leaves out the pad byte that follows, so a reader must round up to find
        // the next chunk.
        put32(&o, 5);
        o.insert(o.end(), {'I', 'N', 'F', 'O', '!', 0});
    }
    o.insert(o.end(), {'f', 'm', 't', ' '});
    put32(&o, 16);
    put16(&o, 1);
    put16(&o, channels);
    put32(&o, uint32_t(rate));
    put32(&o, uint32_t(rate * channels * bytes));
    put16(&o, channels * bytes);
    put16(&o, bits);
    o.insert(o.end(), {'d', 'a', 't', 'a'});
    put32(&o, uint32_t(data_len));
    for (int s : samples) {
        if (bits == 8) o.push_back(uint8_t(s));
        else put16(&o, s);
    }
    // The RIFF size leaves out its own eight-byte header, and is known once the samples are in.
    uint32_t riff = uint32_t(o.size() - 8);
    std::memcpy(o.data() + 4, &riff, 4);
    return o;
}

std::vector<uint8_t> tape_synth_wav(const std::vector<int>& halves_in, const TapeWavFormat& f) {
    std::vector<int> halves(2 * IDLE_CYCLES, HALF_ONE);
    halves.insert(halves.end(), halves_in.begin(), halves_in.end());
    halves.insert(halves.end(), 2 * IDLE_CYCLES, HALF_ONE);

    long long total = 0;
    for (int c : halves) total += c;
    // One cycle counts as one microsecond, so cycles * rate / 1000000 is the number of frames.
    const size_t frames = size_t(total * f.rate / 1000000) + 1;
    const int amp = f.bits == 8 ? 90 : 20000;
    const int offset = f.bits == 8 ? 4 : 300;
    const int noise = amp / 24;
    Noise rng{0x5EEDu + uint32_t(f.rate) + uint32_t(f.bits)};

    std::vector<int> samples;
    samples.reserve(frames * size_t(f.channels));
    size_t half = 0;
    long long half_end = halves[0];
    double y = -amp;
    for (size_t i = 0; i < frames; i++) {
        double t = double(i) * 1e6 / double(f.rate);
        // A loop, since at low rates a sample step can pass a whole half: at 4000 Hz it is 250
        // cycles against 208. Boundaries are summed as integers, so rounding does not build up.
        while (half < halves.size() && double(half_end) <= t) {
            half++;
            if (half < halves.size()) half_end += halves[half];
        }
        double x = (half % 2 == 0) ? amp : -amp;
        // Moves 55% of the way to the target per sample, rounding the edges: from -90 towards 90
        // it goes to 9, then about 53.6.
        if (f.smooth) y += (x - y) * 0.55;
        else y = x;
        int signal = int(y) + offset + rng.next(noise);
        // Drawn for mono too, so the signal's noise does not depend on the channel count.
        int quiet = offset + rng.next(amp / 8);
        for (int c = 0; c < f.channels; c++) {
            int v = (f.channels == 1 || c == f.signal_channel) ? signal : quiet;
            if (f.bits == 8) {
                v += 128;
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
            } else {
                v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
            }
            samples.push_back(v);
        }
    }
    return tape_wav_file(f.rate, f.bits, f.channels, samples);
}

std::vector<uint8_t> tape_synth_program(const char* name, uint16_t start, const std::vector<uint8_t>& data,
                                        uint8_t type, uint8_t autorun) {
    // The end address is inclusive: 16 bytes from $0500 end at $050F. The header stores end before
    // start, high byte first.
    uint16_t end = uint16_t(start + data.size() - 1);
    std::vector<uint8_t> o = {0x16, 0x16, 0x16, 0x24, 0, 0, type, autorun,
                              uint8_t(end >> 8), uint8_t(end & 0xFF), uint8_t(start >> 8),
                              uint8_t(start & 0xFF), 0};
    for (const char* c = name; *c; c++) o.push_back(uint8_t(*c));
    o.push_back(0);
    o.insert(o.end(), data.begin(), data.end());
    return o;
}
