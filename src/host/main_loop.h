#pragma once
// The windowed program: start-up with the window and the audio device, the main loop with its
// four run states and frame pacing, and shutdown.
//
// While emulating, the loop runs one frame, hands the frame's samples to the audio device,
// redraws the window, records the frame's duration and sleeps until the next frame is due
// (20000 us at 50 Hz, 16667 us at 60 Hz), then handles the pending host events. In warp mode
// frames follow one another without pixels until the display's next refresh is due; the frame
// after that is drawn and presented, once per refresh, and the host events are handled then.
// In the monitor and the menu it redraws when asked and waits for the next event.
struct Machine;
struct StartupOptions;
struct HostSession;

// After the command line: runs the program with a window and returns its exit code (1 when
// start-up failed, for instance without a display).
int windowed_run(Machine* m, const StartupOptions* o);

// SDL, the window, the audio device and the machine; 1 when the machine is ready to run,
// 0 after a message.
int windowed_startup(HostSession* s, const StartupOptions* o);
// Runs until the quit state, a quit event, a handler's quit, or the --frames limit; then shuts
// everything down.
int main_loop(HostSession* s);
// The loop of main_loop without the shutdown: returns its exit code once it stops; the session
// can be run on (a new frame limit) or shut down.
int main_loop_run(HostSession* s);
// Frees the machine, the audio device and the window and quits SDL; safe after a failed start.
void windowed_shutdown(HostSession* s);
