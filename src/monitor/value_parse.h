#pragma once
// Numbers as the monitor reads them: "%" and binary digits, "$" or "#" and hexadecimal digits
// (either case), or decimal digits. Symbols and registers are read by the monitor's own parser,
// which falls back on this one.
struct Machine;

// Reads one number at text[*pos] (blanks and tabs first are skipped); on success sets *value,
// moves *pos past it and returns 1. Otherwise returns 0 with *pos unchanged.
int parse_number(const char* text, int* pos, long* value);
