#pragma once
// Rewind: the last minute of emulated time, kept as one snapshot per emulated second in a ring
// in memory, and the steps back through it.
//
// After every whole frame the ring counts the frame's cycles; each time a second of emulated
// time (998400 cycles) has passed it takes a snapshot of the machine. A snapshot is kept in
// chunks of 4 KB: a chunk equal to the one at the same place in the snapshot before shares its
// bytes, so that memory, disks and tape that did not change in a second cost nothing more.
// At most REWIND_SECONDS snapshots are kept; the oldest goes first.
//
// A step back goes to the newest snapshot taken at least half a second of emulated time
// before the machine's present moment and drops the ones after it: repeated steps walk back
// one second each.
#include <cstddef>
#include <cstdint>
#include <string>

struct Machine;
struct RewindRing;
struct RewindRingFree {
    void operator()(RewindRing* r) const;
};

constexpr int REWIND_SECONDS = 60;
constexpr uint32_t REWIND_PERIOD_CYCLES = 998400;   // one second of the 1 MHz machine's time
constexpr size_t REWIND_CHUNK = 4096;

// After a whole frame: the cycles it took are counted, and a snapshot taken each second.
void rewind_frame_end(Machine* m);
// Goes back `seconds` steps (at least 1). Returns the steps taken (0 when the ring holds no
// snapshot far enough back, with the reason in *error).
int rewind_step(Machine* m, int seconds, std::string* error);
// Turns the ring on (the default) or off; off forgets every snapshot and takes none.
void rewind_set_enabled(Machine* m, int on);
// Forgets every snapshot (another machine, or one loaded from a file).
void rewind_clear(Machine* m);
// Snapshots held, and the bytes they take.
int rewind_count(const Machine* m);
size_t rewind_memory(const Machine* m);
