/*
 * Plain constants with fixed values and sizes: DRV_NONE is zero, so a zeroed drive field means no
 * drive, whereas no RunState is zero.
 */
#pragma once
// Small shared enums of the emulated machine.
#include <cstdint>

enum MachineType : uint8_t {
    MACH_ORIC1 = 0,
    MACH_ORIC1_16K = 1,
    MACH_ATMOS = 2,
    MACH_TELESTRAT = 3,
    MACH_PRAVETZ = 4,
};

enum DriveType : int {
    DRV_NONE = 0,
    DRV_JASMIN = 1,
    DRV_MICRODISC = 2,
    DRV_BD500 = 3,
    DRV_PRAVETZ = 4,
};

enum RunState : int {
    RUN_EMULATING = 1,
    RUN_MONITOR = 2,
    RUN_MENU = 3,
    RUN_QUIT = 4,
};

struct Machine;
