#pragma once
// Snapshot files: the whole emulated machine in one file of tagged blocks, and back.
//
// A file is a chain of blocks: a 4-byte tag (three letters and a zero byte, or "DATA"), a
// 32-bit big-endian body length n (at least 1), then n bytes of body. A "DATA" block carries
// raw bytes (memory, a tape, a disk) and belongs to the block just before it. Numbers inside
// the bodies are big-endian. The loader finds each block by its tag and takes it only with its
// exact body length; blocks it does not look for are passed over.
//
// Written in this order (n = body length):
//   OSN 21 + DATA memory   TAP 46 [+ DATA tape]   PCH 76   CPU 21   AY 153   VIA 39
//   Jasmin: JSM 2, Microdisc and Telestrat: MDC 4; then WDD 38 and DSK 16 + DATA per disk
//   Pravetz: PRV 29 + DATA nibble tracks (2 x 217000), then PVD 10 + DATA per disk
//   Telestrat: BNK 9, ACI 5, TVA 39
//   SYR, SYU, SY0-SY7 (symbol tables that are not empty), BKP 128 (breakpoints in use)
//   VLM + DATA frame buffer: what the chips hold beyond the blocks above (see snapshot_extra)
//
// Loading reads the whole file into a scratch record first, checking every block and every
// value the machine would use as an index, and making the buffers (disks, nibble tracks, tape)
// there; the snapshot's machine is built once more in a record of its own, so that a ROM that
// cannot be read refuses the load too. A refused file leaves the running machine exactly as it
// was. Then the machine is switched to the snapshot's type and interface (the disks in the
// drives are ejected with their save questions), every block is restored, the buffers taken
// over from the scratch record, and the chips bound to their wiring again (machine_bind).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Machine;

// Saves the machine to `path`; failures are shown in a "Velmarune Request" box. Returns 1/0.
int snapshot_save(Machine* m, const char* path);
// Loads `path` into the machine; may switch the machine type and disk interface. A failure
// is shown in a box and changes nothing. Returns 1/0.
int snapshot_load(Machine* m, const char* path);

// The bytes of a snapshot file of the machine as it stands (the chips brought up to the
// current cycle first, which changes nothing they show).
void snapshot_encode(Machine* m, std::vector<uint8_t>* out);

// How snapshot_load_bytes restores the machine.
enum SnapshotLoadMode : int {
    SNAP_LOAD_FILE = 0,     // a user's file: the machine switch, disks named SNAPDISKn.DSK
    SNAP_LOAD_REWIND = 1,   // the rewind ring's own snapshot of this very machine: no switch,
                            // the disks replaced in their drives without a question
};
// Loads snapshot bytes. On failure returns 0 with the message in *error (the machine is
// untouched); nothing is shown.
int snapshot_load_bytes(Machine* m, const uint8_t* data, size_t n, int mode, std::string* error);

// Only the checks of a load, on bytes alone (for the fuzz target and the tests): 1 when the
// bytes would load, else 0 with the message.
int snapshot_check_bytes(const uint8_t* data, size_t n, std::string* error);

// The machine type and disk interface a snapshot file was taken of (its "OSN" block), so that
// start-up can build that machine first. Returns 0 when the file does not begin with one.
int snapshot_peek_machine(const char* path, int* type, int* drive);

// The message box texts.
constexpr const char* SNAP_MSG_TITLE = "Velmarune Request";
// Larger files are refused unread: room for the largest tape the deck takes (a converted
// recording) beside the memory and four disks.
constexpr size_t SNAP_FILE_LIMIT = size_t(320) << 20;
