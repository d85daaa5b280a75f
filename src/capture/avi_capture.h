#pragma once
// AVI capture on a running machine: the recorder (capture/avi_writer.h) fed with every frame
// the ULA finishes and with the AY's sound.
//
// Where the sound comes from (the AY's samples are made on the emulation thread either way):
//   AVI_SOUND_NONE  no audio stream
//   AVI_SOUND_FED   the front end renders each frame's samples (for its audio device, or for
//                   the recording alone when it has none) and hands them over with
//                   avi_capture_sound
//   AVI_SOUND_SELF  nobody else renders: the recording renders each frame's samples itself at
//                   the frame's end (the headless run)
// With sound, the AY's output is kept on while recording. The recording is timed by the
// emulated clock, which its samples follow: N frames of 50 Hz are N x 20 ms of sound.
//
// The recording's rate is the machine's at the start (50 Hz for a 312-line frame); a machine
// at the other rate has frames repeated (50 into 60) or dropped (60 into 50).
#include <cstdint>
#include <memory>

#include "capture/avi_writer.h"

struct Machine;

enum AviSound : int { AVI_SOUND_NONE = 0, AVI_SOUND_FED = 1, AVI_SOUND_SELF = 2 };

struct AviCapture {
    std::unique_ptr<AviRecorder> rec;   // null while nothing records
    int avi_count = 0;                  // number of the next "video%02d.avi"
    int sound = AVI_SOUND_NONE;
    uint64_t cycles = 0;                // emulated cycles since the recording started
    uint32_t convert = 0;               // the rate conversion's frame counter
};

// Starts recording into `path` with the sound source given. 1 on success; 0 (nothing changed)
// when the file cannot be created.
int avi_capture_start(Machine* m, const char* path, int sound);
// Stops a running recording (the header is filled in, the file closed). Safe when none runs.
void avi_capture_stop(Machine* m);
int avi_capture_running(const Machine* m);
// A frame's samples, as stereo frames, for a recording with AVI_SOUND_FED (others ignore it).
void avi_capture_sound(Machine* m, const int16_t* stereo, int frames);
// The capture hotkey: stops a running recording ("AVI capture stopped"), or starts one into
// "video%02d.avi" in the working directory ("Capturing to video%02d.avi"; the number advances
// only when the file could be made). Returns 1 while recording afterwards.
int avi_capture_hotkey(Machine* m, int sound);
