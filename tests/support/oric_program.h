#pragma once
// A 6502 program assembled with xa65 and run as the system ROM of an Atmos built in-process:
// the program starts at $C000 (label `start`), may define `irq` (IRQ and NMI vector; RTI when
// absent), keeps its results in RAM and ends with the FINISH lines, which the runner waits for.
#include <cstdint>
#include <memory>
#include <string>

#include "core/machine.h"
#include "support/run_program.h"
#include "support/test_host.h"

constexpr const char* XA_PATH = "/usr/bin/xa";
constexpr uint16_t ORIC_PROGRAM_DONE = 0x00FF;   // the program sets it to 1 when it is done

// The last lines of a program: mark it done and wait.
constexpr const char* FINISH = "  lda #1\n  sta $ff\nfinished: jmp finished\n";

struct OricProgram {
    TempDir dir;
    std::unique_ptr<Machine> m;
    TestHost host;
    std::string error;   // why build or run failed (the assembler's messages included)

    OricProgram();
    ~OricProgram();
    OricProgram(const OricProgram&) = delete;
    OricProgram& operator=(const OricProgram&) = delete;

    // Assembles `source` and builds the machine around it; false with `error` set on failure.
    bool build(const std::string& source);
    // Runs frames until the program is done; false after `max_frames`.
    bool run(int max_frames = 50);
    uint8_t ram(uint16_t addr) const { return m->mem[addr]; }
};

bool have_xa();
// Straight-line code that spends exactly `cycles` cycles (0 or at least 2): NOPs and at most
// one BIT of page zero.
std::string delay_code(unsigned cycles);
