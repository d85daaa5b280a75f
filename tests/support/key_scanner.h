#pragma once
// A 6502 program that scans the Oric's keyboard itself, as games do: with interrupts off it
// reads the matrix through the VIA (row on PB0-PB2, sense on PB3) and the AY (column mask in
// register 14), every pass all 64 keys column by column, then waits `wait_loops` times about
// 1.3 ms. A key down now and up at the pass before is a new key: its character by the Oric's
// key legends (Shift, row 4 or 7 of column 4, picks the shifted one; Ctrl, row 2 of column 4,
// makes a control code) goes to KEY_SCANNER_SEEN and on, the count to KEY_SCANNER_COUNT, and
// to the text screen from row KEY_SCANNER_ROW on. RETURN ends it with the FINISH lines.
//
// The source is xa65 assembly for $0500 on (RAM), from the label `ram_start` to `ram_end`;
// it uses page zero $10-$27.
#include <cstdint>
#include <string>

constexpr uint16_t KEY_SCANNER_SEEN = 0x0400;
constexpr uint16_t KEY_SCANNER_COUNT = 0x0020;
constexpr int KEY_SCANNER_ROW = 10;

// The program's code and its tables.
std::string key_scanner_source(int wait_loops);
