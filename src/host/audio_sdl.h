#pragma once
// The host's audio device: 44100 Hz, signed 16-bit stereo, 2048-frame buffers, pulled by SDL's
// audio thread. The AY's samples are made on the emulation thread: after each frame the main
// loop renders the frame's samples (audio_frame) into the session's ring, and the device's
// callback only drains the ring; it touches nothing of the machine. No lock is shared.
//
// The device is paused outside emulation and in warp mode. Without a device the emulator runs
// silent.
struct Machine;
struct HostSession;

// Opens the device once (later calls keep the open one). Clears `audio_ok` and `sound_enabled`
// first; on success sets both and hands the obtained format to the AY. Returns `audio_ok`.
// The device starts paused; machine set-up resumes it.
int audio_open(HostSession* s);
// Pauses and closes the device; `audio_ok` becomes 0.
void audio_close(HostSession* s);
// After a frame: while the AY's sound output is on, renders the samples of the frame's time
// into s->frame_samples (stereo frames, for a recorder too) and hands them to the device's
// ring. Returns the frames rendered.
int audio_frame(HostSession* s);

// The machine's audio hook.
void audio_pause(Machine* m, int paused);
