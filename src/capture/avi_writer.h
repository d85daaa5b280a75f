#pragma once
// The AVI writer: the ULA's 240 x 224 frames of colour indices as an "MRLE" (Microsoft RLE8)
// video stream, each frame encoded against the one before, and optionally the AY's sound as a
// mono 16-bit PCM stream.
//
// The header is written at the start with placeholders (the sizes, the frame counts and the
// rate); chunks "00dc" (video) and "01wb" (audio) follow in the order they come inside the
// "movi" list, and the placeholders are filled in when the recording is closed. No index is
// written. A chunk that cannot be written ends the recording: the file is cut back to its last
// whole chunk and its header describes what it holds, so it stays a valid file.
//
// The bytes go through a sink (a file, or a test's own), so that a full disk can be shown.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int AVI_WIDTH = 240;
constexpr int AVI_HEIGHT = 224;

struct AviSink {
    void* ctx;
    // Each returns 1 on success, 0 on failure.
    int (*write)(void* ctx, const void* data, size_t n);
    int (*seek)(void* ctx, uint64_t pos);
    // Closes the output, cutting it to `length` bytes when that is shorter than what was written.
    int (*close)(void* ctx, uint64_t length);
};

struct AviRecorder {
    AviSink sink;
    std::unique_ptr<void, void (*)(void*)> sink_owner{nullptr, nullptr};
    uint64_t written = 0;          // bytes written so far (the file position)
    uint64_t good_end = 0;         // the end of the last whole chunk
    // Patch positions (0 for an absent field).
    uint64_t pos_riff_size = 0, pos_hdrl_size = 0, pos_us_per_frame = 0, pos_total_frames = 0;
    uint64_t pos_video_rate = 0, pos_video_length = 0, pos_audio_length = 0, pos_movi_size = 0;
    uint32_t header_list_size = 0;
    int with_audio = 0;
    int rate_50hz = 0;
    int sample_rate = 0;
    uint32_t frames = 0;
    uint64_t movie_bytes = 0;
    uint64_t audio_bytes = 0;
    uint32_t first_frame_ms = 0;
    int have_first_ms = 0;
    int failed = 0;                // a chunk could not be written; nothing more is written
    int have_prev = 0;
    std::vector<uint8_t> prev;     // the previous frame, 240 x 224
    std::vector<uint8_t> out;      // encoding buffer
};

// Creates `path` and writes the header; none (and no file left behind) on failure.
std::unique_ptr<AviRecorder> avi_open(const char* path, int with_audio, int rate_50hz, int sample_rate);
// The same through a sink of the caller's (which stays the caller's).
std::unique_ptr<AviRecorder> avi_open_sink(const AviSink& sink, int with_audio, int rate_50hz, int sample_rate);
// One frame of the ULA's frame buffer; `now_ms` times the first frame. 1, or 0 when the chunk
// could not be written (the recording must then be closed).
int avi_add_frame(AviRecorder* r, const uint8_t* frame, uint32_t now_ms);
// Mono 16-bit samples, `bytes` long. 1/0 as above; nothing is written without an audio stream.
int avi_add_audio(AviRecorder* r, const int16_t* samples, size_t bytes);
// Fills in the header (the measured rate from `now_ms` once a frame was written) and closes the
// output. 1 when every patch and the close succeeded.
int avi_close(AviRecorder* r, uint32_t now_ms);

// Encodes one frame against `prev` (null: in full) as RLE8, bottom row first; for tests.
void avi_encode_frame(const uint8_t* frame, const uint8_t* prev, std::vector<uint8_t>* out);
