#pragma once
// The Machine record: the one emulated computer and the emulator state around it.
// Each chip's record is defined in its own header and embedded here; every operation of the
// emulator takes a Machine* (or a chip record whose `machine` member leads back here).
#include <cstdint>
#include "core/types.h"
#include "cpu/cpu6502.h"
#include "chips/via6522.h"
#include "chips/ay8912.h"
#include "video/ula.h"
#include "input/keyboard.h"

struct TeleBank {
    uint8_t kind;   // 0 RAM, 1 ROM
    uint8_t* mem;   // 16 KB inside Machine::mem
};

struct Machine {
    MachineType type;
    Cpu6502 cpu;
    Via6522 via;
    Ay8912 ay;

    int mem_size;
    uint8_t* mem;
    uint8_t* rom;

    int run_state;

    TeleBank tele_banks[8];
    Via6522 via2;

    int tele_bank;
    uint8_t tele_bank_kind;

    UlaState ula;

    int overclock_mult;
    int overclock_shift;

    int romdis;
    int rom_active;

    int drive_type;

    Keyboard kbd;
};
