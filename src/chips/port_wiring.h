#pragma once
// What each machine connects to its VIA ports and control lines.
//
// Main VIA (every machine, IRQ bit 0x01):
//   port A    AY data bus; printer data              CA1  printer acknowledge
//   CA2       AY BC1                                 CB2  AY BDIR
//   PB0-PB2   keyboard row select                    PB3  keyboard sense (input)
//   PB4       printer strobe                         PB6  tape motor
//   PB7       tape output                            CB1  tape input
// Telestrat second VIA (IRQ bit 0x04): port A selects the 16 KB bank at $C000; joysticks.
#include <cstdint>
#include "chips/via6522.h"

struct Machine;

// Sets the VIA to its after-reset state and installs the wiring of its kind.
void via_init(Via6522* via, Machine* m, int kind);
// Connects the AY's bus, keyboard-rescan and audio-lock hooks to this machine.
void ay_wiring_install(Machine* m);
// Recomputes the keyboard sense line PB3 from the selected row and AY register 14.
void kbd_sense_update(Machine* m);
