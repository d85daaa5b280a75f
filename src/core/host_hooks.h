#pragma once
// The few services of the host that the emulated hardware needs: message boxes and the
// audio lock. The host layer (or a test, or the headless mode) fills the table.
struct Machine;

struct HostHooks {
    // An OK box; title "Velmarune" for start-up errors, "Velmarune Request" for others.
    void (*message)(Machine*, const char* title, const char* text);
    // A yes/no box; returns 1 for yes.
    int (*ask_yes_no)(Machine*, const char* title, const char* text);
    void (*audio_lock)(Machine*);
    void (*audio_unlock)(Machine*);
    void (*audio_pause)(Machine*, int paused);
    // Milliseconds since some fixed point, and a sleep.
    unsigned (*ticks_ms)(Machine*);
    void (*sleep_ms)(Machine*, unsigned ms);
};

// Shows an OK message box titled "Velmarune" (formatted, at most 255 characters).
void show_error(Machine* m, const char* fmt, ...);
// Shows an OK message box titled "Velmarune Request".
void show_notice(Machine* m, const char* fmt, ...);
// Asks a yes/no question titled "Velmarune Request"; without a host it answers no.
int ask_yes_no(Machine* m, const char* fmt, ...);
