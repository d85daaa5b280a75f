#pragma once
// A 6502 program on an Atmos with the Microdisc, for the disk controller's tests: the program
// is assembled with xa65 at $E000 and stands as the Microdisc's EPROM (and as the system ROM,
// so that it stays in view whatever $0314 selects), with disk images put straight into the
// drives. It starts at `start`, may define `irq`, keeps its results in RAM and ends with the
// FINISH lines of oric_program.h.
//
// The Microdisc's registers: $0310-$0313 the WD1793; $0314 write: bit 0 IRQ enable, bit 1
// system ROM, bits 4 side, 5-6 drive, bit 7 low the EPROM (the programs write $00 + drive and
// side bits); $0314 read bit 7 low while INTRQ is active; $0318 bit 7 low while DRQ is active.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/machine.h"
#include "support/oric_program.h"
#include "support/run_program.h"
#include "support/test_host.h"

struct DiskProgram {
    TempDir dir;
    std::unique_ptr<Machine> m;
    TestHost host;
    std::string error;

    DiskProgram();
    ~DiskProgram();
    DiskProgram(const DiskProgram&) = delete;
    DiskProgram& operator=(const DiskProgram&) = delete;

    // Assembles `source` and builds the machine; false with `error` set on failure.
    bool build(const std::string& source);
    // Puts a disk image (any format the emulator reads) into a drive.
    bool insert(int drive, const std::vector<uint8_t>& image);
    // Runs frames until the program is done; false after `max_frames`.
    bool run(int max_frames = 400);
    uint8_t ram(uint16_t addr) const { return m->mem[addr]; }
    unsigned ram16(uint16_t addr) const { return m->mem[addr] | m->mem[addr + 1] << 8; }
};

// A polling loop that counts its turns until DRQ ($0318 bit 7 low) or INTRQ ($0314 bit 7 low)
// comes, into X (low) and Y (high): each turn takes 11 cycles, and 4 more every 256 turns.
// `label` names the loop; it falls through with the line's state in A.
std::string count_until_drq(const std::string& label);
std::string count_until_intrq(const std::string& label);
// The cycles a count of `turns` stands for.
long counted_cycles(unsigned turns);
