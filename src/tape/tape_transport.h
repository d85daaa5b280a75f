#pragma once
// The tape transport: the motor, the bit stream on CB1, the ROM traps of turbo tape.
struct Machine;

void tape_rewind(Machine* m);
// Advances the transport by CPU cycles; called from the main VIA's clocking.
void tape_tick(Machine* m, unsigned cycles);
void tape_set_motor(Machine* m, int on);
// The VIA changed PB7 (tape output).
void tape_output_pb7(Machine* m);
// The ROM traps, run once per instruction between the prestep and the execution.
void tape_traps(Machine* m);
// How many cycles may pass in one tape_tick without the transport missing an edge.
unsigned tape_quiet_cycles(const Machine* m);
