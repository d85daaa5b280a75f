#pragma once
// Building an emulated machine inside the Machine record: memory, ROM images, memory map,
// disk interface and chip resets; the reset actions; machine and drive switches; teardown.
#include <cstddef>
#include <cstdint>

struct Machine;

// Loads name + ".rom". size > 0: exactly that many bytes at dest; size = -n: at most n bytes,
// placed so that they end at dest + n. Reports failures in a message box; returns 1/0.
// `file_size`, when given, gets the size of the file read.
constexpr size_t ROM_FILE_MAX = size_t(1) << 20;   // the largest file a size > 0 load reads
int load_rom(Machine* m, const char* name, int size, uint8_t* dest, size_t* file_size = nullptr);
// Loads the four disk interface ROMs once; failures are reported for `drive_in_use` only.
void load_disk_roms(Machine* m, int drive_in_use);
int machine_init(Machine* m, int type, int clear_breakpoints);
// Binds every chip and device to the machine again without touching any saved state: the
// CPU's handlers and page tables, the parts of the memory buffer, the ULA's addresses, the
// disk interface's lines, the VIAs' and the AY's wiring, the tape deck's hook; the chips'
// countdowns are asked again at the next instruction. Machine set-up and every reset end with
// it, and so does a load of saved state (machine_saved_sections).
void machine_bind(Machine* m);
void machine_shutdown(Machine* m);
// selector: machine type in the low 16 bits, drive type in the high 16 ($FFFF keeps it).
// Returns 0 when the new machine could not be built; the caller must then end the program.
int machine_switch(Machine* m, uint32_t selector);
int drive_switch(Machine* m, int drive_type);
void nmi_button(Machine* m);
void hard_reset(Machine* m);
void reset_key(Machine* m, int shift);
// The Jasmin boot trap, tested once per instruction between the prestep and the execution.
void jasmin_boot_trap(Machine* m);
// Turns the AY output and the audio device on or off for the current run state and options.
void machine_sound_resume(Machine* m);
