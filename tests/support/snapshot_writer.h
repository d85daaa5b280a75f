#pragma once
// Snapshot files written by hand from the published block layout, for the snapshot tests.
// Every body is built byte by byte at the offsets of the layout's tables; nothing here shares
// code with the emulator's saver or loader, so a mistake made in both cannot pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using SnapBytes = std::vector<uint8_t>;

// A file being written: blocks appended in order.
struct SnapFileWriter {
    SnapBytes file;
    // tag: up to three letters ("AY" is padded with two zero bytes), or "DATA".
    void block(const char* tag, const SnapBytes& body);
};

void put_be16(SnapBytes* b, size_t at, uint32_t v);
void put_be32(SnapBytes* b, size_t at, uint32_t v);

// What a fixture machine is: its type and interface, and what it holds.
struct SnapFixture {
    int type = 2;           // MachineType
    int drive = 0;          // DriveType
    int mfm_disks = 0;      // WD1793 interfaces: disks in drives 0.. (small MFM_DISK images)
    int pravetz_disks = 0;  // Pravetz: disks in drives 0..
    bool tape = false;      // a small TAP image in the deck
    bool symbols = false;   // a user symbol "COUNTER" at $0400, and a breakpoint at $0600
};

// The RAM program of every fixture: at $0500, INC $0400 then JMP $0500, with A=$11, X=$22,
// Y=$33, SP=$F0, the I and C flags set, the VIAs quiet (no interrupt enabled), timer 1 of
// the main VIA latched to $1234.
constexpr uint16_t FIXTURE_PC = 0x0500;
constexpr uint16_t FIXTURE_COUNTER = 0x0400;

// The memory size of each machine type, as the DATA after "OSN" holds it.
size_t fixture_mem_size(int type);
// The whole file.
SnapBytes make_fixture_snapshot(const SnapFixture& f);

// The blocks of a file in order, as (tag text, body) pairs; stops at the first broken header.
struct SnapBlockView {
    std::string tag;
    size_t offset;   // of the header
    size_t length;
};
std::vector<SnapBlockView> snapshot_blocks(const SnapBytes& file);
