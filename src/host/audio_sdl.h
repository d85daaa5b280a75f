#pragma once
// The host's audio device: 44100 Hz, signed 16-bit stereo, 2048-frame buffers, pulled by SDL's
// audio thread, which runs the AY's sound generator (ay_audio_fill) inside the callback.
//
// The emulation thread takes the device lock at its first AY queue append of a frame (through
// the machine's audio_lock hook) and the main loop releases it after the frame run. The device
// is paused outside emulation and in warp mode. Without a device the emulator runs silent.
struct Machine;
struct HostSession;

// Opens the device once (later calls keep the open one). Clears `audio_ok` and `sound_enabled`
// first; on success sets both and hands the obtained format to the AY. Returns `audio_ok`.
// The device starts paused; machine set-up resumes it.
int audio_open(HostSession* s);
// Pauses and closes the device; `audio_ok` becomes 0.
void audio_close(HostSession* s);

// The machine's audio hooks.
void audio_lock(Machine* m);
void audio_unlock(Machine* m);
void audio_pause(Machine* m, int paused);
