#pragma once
// The memory maps: which read and write handler pair each machine type and disk interface
// installs, and how each decodes the 64 KB address space and the I/O page $0300-$03FF.
//
// Besides the handler pair the CPU has a 256-entry page table; `mem_map_refresh` fills it with
// the pages that are plain RAM or ROM for the current signals, so that those accesses skip the
// handlers. Every change of `romdis`, an interface signal or the Telestrat bank calls it.
#include <cstdint>
#include "cpu/cpu6502.h"

struct Machine;

using MemReadFn = uint8_t (*)(Cpu6502*, uint16_t);
using MemWriteFn = void (*)(Cpu6502*, uint16_t, uint8_t);

uint8_t mem_read_oric(Cpu6502* cpu, uint16_t addr);
void mem_write_oric(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_oric16(Cpu6502* cpu, uint16_t addr);
void mem_write_oric16(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_microdisc(Cpu6502* cpu, uint16_t addr);
void mem_write_microdisc(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_microdisc16(Cpu6502* cpu, uint16_t addr);
void mem_write_microdisc16(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_jasmin(Cpu6502* cpu, uint16_t addr);
void mem_write_jasmin(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_jasmin16(Cpu6502* cpu, uint16_t addr);
void mem_write_jasmin16(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_bd500(Cpu6502* cpu, uint16_t addr);
void mem_write_bd500(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_bd500_16(Cpu6502* cpu, uint16_t addr);
void mem_write_bd500_16(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_pravetz(Cpu6502* cpu, uint16_t addr);
void mem_write_pravetz(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_telestrat(Cpu6502* cpu, uint16_t addr);
void mem_write_telestrat(Cpu6502* cpu, uint16_t addr, uint8_t value);
uint8_t mem_read_lightpen(Cpu6502* cpu, uint16_t addr);

// Installs the handler pair for the machine type and `drive_type` (which must already be one
// the machine accepts) and refreshes the page table.
void mem_map_install(Machine* m);
// Refills the page table from the current signals and recomputes `rom_active`.
void mem_map_refresh(Machine* m);
// Derives the CPU's opcode pages (fetch_page) from the page table and the ROM's trap pages.
void mem_refresh_fetch_pages(Machine* m);
// `rom_active`: the system ROM is visible, so the ROM traps apply.
void mem_update_rom_active(Machine* m);
// Takes the Telestrat bank from `tele_bank` (kind and pointer) and refreshes the map.
void mem_select_tele_bank(Machine* m);
// Swaps the light pen wrapper in or out of the read handler.
void mem_set_lightpen(Machine* m, int on);
