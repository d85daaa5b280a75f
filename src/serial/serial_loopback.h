#pragma once
// The loopback plug: every byte the ACIA transmits comes straight back to its receiver.
// A ring of 16 bytes holds at most 15; a byte sent while it is full is refused.
#include <cstdint>

#include "serial/acia6551.h"

struct SerialLoopback {
    uint8_t ring[16];
    uint8_t read_index, write_index;
};

// Empties the ring and fills `be` with the plug's operations (owner: the plug).
void loopback_install(SerialLoopback* lb, AciaBackend* be);
