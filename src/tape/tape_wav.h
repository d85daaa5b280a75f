#pragma once
// WAV recordings of Oric tapes, turned into ORT pulse data (tape_image.h), and the search
// for complete tape blocks inside ORT pulses.
//
// Conversion: PCM "fmt " (16 bytes, format 1, 1 or 2 channels, 8-bit unsigned or 16-bit
// signed, any non-zero rate) and "data" chunks. Of a stereo file the channel with the larger
// peak-to-peak range is used (left on a tie). Each sample is compared with the middle of
// the range of the last rate / 700 samples (zeros before the first); above it the level
// is 1. Every level change ends a pulse of (samples x 500000 / rate) units of 2 CPU
// cycles, written as an ORT pulse code.
//
// Block extraction: two successive pulses make a full cycle; a cycle under
// TAPE_CYCLE_MERGE units is added to the next; a cycle under TAPE_CYCLE_ONE_MAX units is a
// 1 bit, a longer one a 0. Bits form 11-bit frames: a 1, the start bit 0, 8 data bits least
// significant first, a parity bit giving the frame's data and parity an odd number of
// ones. Sync bytes 0x16, "$", 9 header bytes, a zero-terminated name and the data the
// header's addresses call for make a block; its pulses are replaced by an embedded TAP
// block (0xFF, 16-bit length, 0x16 0x16 0x16 "$", header, name, data). Each pass pairs the
// pulses both ways (from the first and from the second pulse of a run), so recordings of
// either polarity are found; pulses after a found block keep the pairing that found it.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int TAPE_CYCLE_MERGE = 100;
constexpr int TAPE_CYCLE_ONE_MAX = 249;
constexpr int TAPE_NAME_MAX = 255;   // longest name a block may carry

enum TapeBitMode : int {
    TAPE_BITS_EACH_CYCLE = 0,  // every full cycle is a bit
    TAPE_BITS_CYCLE_PAIRS = 1, // a bit after two successive cycles of the same kind
};

// Conversion, then both extraction passes. Returns 1 with the ORT bytes in *ort, or 0 when
// the file is not a usable WAV (*ort is then empty).
int tape_wav_to_ort(const uint8_t* data, size_t len, std::vector<uint8_t>* ort);

// Conversion only (no block extraction).
int tape_wav_to_pulses(const uint8_t* data, size_t len, std::vector<uint8_t>* ort);

// One extraction pass over ORT bytes (header "ORT" 0 and a level byte first), replacing
// the pulses of every complete block found by an embedded TAP block. Codes after an end
// code or a truncated code are kept as they are. Returns the number of blocks extracted.
int tape_extract_blocks(std::vector<uint8_t>* ort, TapeBitMode mode);

// Appends the ORT code for a pulse of `units` (clamped to 0..65535).
void tape_put_pulse(std::vector<uint8_t>* ort, int units);
