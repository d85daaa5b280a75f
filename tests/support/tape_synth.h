#pragma once
// Test helper: makes the Oric's tape signal from TAP bytes, as pulse lengths, ORT bytes or
// a WAV recording, so that the tape loaders can be checked against known contents.
//
// The signal: each byte is 14 bit cells (a one, the start bit 0, 8 data bits from bit 0
// up, the odd-parity bit, three ones); a one is a full cycle of 208 + 208 CPU cycles, a
// zero 416 + 416, and each cell starts on a rising edge. A leader of more than two sync
// bytes before "$" gets `leader_extra` more copies of its first sync byte, and a few
// cycles of ones follow each header's name, as the Oric's own transport sends them.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TapeWavFormat {
    int rate;            // samples per second
    int bits;            // 8 or 16
    int channels;        // 1 or 2
    int signal_channel;  // with 2 channels: 0 left, 1 right (the other carries faint noise)
    int smooth;          // 1: round the edges like a cassette recording
};

// Half-cycle lengths in CPU cycles, the first one at the high level.
std::vector<int> tape_synth_halves(const uint8_t* tap, size_t len, int leader_extra);

// ORT bytes of those half cycles (units of 2 cycles), initial level 1.
std::vector<uint8_t> tape_synth_ort(const std::vector<int>& halves_cycles);

// A WAV recording of those half cycles, with idle ones before and after and a little
// deterministic noise.
std::vector<uint8_t> tape_synth_wav(const std::vector<int>& halves_cycles, const TapeWavFormat& f);

// A RIFF/WAVE file of the given interleaved sample values (8-bit values are unsigned).
// `odd_chunk` puts a 5-byte "LIST" chunk and its pad byte before "fmt ".
std::vector<uint8_t> tape_wav_file(int rate, int bits, int channels, const std::vector<int>& samples,
                                   bool odd_chunk = false);

// One TAP program: 0x16 0x16 0x16 "$", header, name, data.
std::vector<uint8_t> tape_synth_program(const char* name, uint16_t start, const std::vector<uint8_t>& data,
                                        uint8_t type = 0x80, uint8_t autorun = 0);
