#pragma once
// What each machine connects to its VIA ports and control lines.
//
// Main VIA (every machine, IRQ bit 0x01 of the CPU's request lines):
//   port A    AY data bus; printer data              CA1  printer acknowledge
//   CA2       AY BC1                                 CB2  AY BDIR
//   PB0-PB2   keyboard row select                    PB3  keyboard sense (input)
//   PB4       printer strobe                         PB6  tape motor
//   PB7       tape output                            CB1  tape input
// The keyboard's columns are selected by AY register 14 (bit 0 = selected), sensed only while
// AY register 7 bit 6 makes the AY's port an output.
// Telestrat second VIA (IRQ bit 0x04): port A selects the 16 KB bank at $C000; joysticks.
#include <cstdint>
#include "chips/via6522.h"

struct Machine;

// Binds the main VIA (m->via) to this machine without touching its registers: its IRQ output
// on IRQ_VIA and its wiring installed.
void via_bind_main(Machine* m);
// The same for the Telestrat's second VIA (m->via2), its IRQ output on IRQ_VIA2.
void via_bind_second(Machine* m);
// Binds the main VIA and resets it (via_reset): its after-reset state, nothing pending.
void via_init_main(Machine* m);
// The same for the second VIA.
void via_init_second(Machine* m);
// Connects the AY's bus and keyboard-rescan hooks and the keyboard's callbacks to this machine.
void ay_wiring_install(Machine* m);
// Recomputes the keyboard sense line PB3 from the selected row, AY register 7 and register 14.
void kbd_sense_update(Machine* m);
// Ends the print job, when one is open, at the host's sink (after an idle time, and when the
// machine is torn down).
void printer_end_job(Machine* m);
