#pragma once
// The debug information that ld65 writes with --dbgfile: source files, the address ranges of
// their lines, segments, symbols, scopes (one per C function) and C symbols, so that a debugger
// can go from a source line to addresses and back.
//
// The file is text, one record a line: a keyword ("file", "line", "span", "seg", "scope",
// "sym", "csym", ...) then comma-separated key=value pairs; numbers are decimal or 0x hex,
// strings are quoted, and a list of ids is joined by '+'. A span is a range of bytes of a
// segment (address = segment start + span start); a line record names the spans its code
// fills. Records of other kinds and unknown keys are passed over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DebugLine {
    int file;        // index into DebugInfo::files
    int line;        // 1-based
    int type;        // 0 assembly, 1 C, 2 macro
    uint16_t start;  // the first address of one of its spans
    uint16_t end;    // one past its last byte
};

struct DebugCSymbol {
    std::string name;
    int scope;       // index into DebugInfo::scopes, -1 for the file's own scope
    bool automatic;  // sc=auto: at `offset` from the C stack pointer at the function's entry
    int offset;
    int sym;         // sc=ext/static: index into DebugInfo::syms, -1 when none
};

struct DebugScope {
    std::string name;    // "_main"; "" for a module's own scope
    int parent;
    uint16_t start, end; // the range of its spans (end one past), 0/0 when it has none
    int locals_size;     // bytes of its automatic locals (below the entry stack pointer)
};

struct DebugSym {
    std::string name;
    int value;           // -1 for an import
    int size;            // 0 when not given
};

struct DebugInfo {
    std::vector<std::string> files;
    std::vector<DebugLine> lines;
    std::vector<DebugScope> scopes;
    std::vector<DebugSym> syms;
    std::vector<DebugCSymbol> csyms;
    int zeropage_start = -1;   // the ZEROPAGE segment, whose first word is the C stack pointer
};

// Parses the text of a debug file. Returns 1, or 0 with `error` naming the first line that
// does not read as a record ("line N: ...").
int debug_info_parse(DebugInfo* info, const char* text, size_t n, std::string* error);

// The index of the file whose name is `path`, or ends in "/" + its last part; -1 when none.
int debug_info_file(const DebugInfo* info, const std::string& path);
// The addresses where the code of `line` of `file` begins, of the C lines when the file has
// any there, else the assembly ones; the nearest later line with code when that line has none
// (within 20 lines: `*actual` gets it). Empty when no line is found.
std::vector<uint16_t> debug_info_line_addresses(const DebugInfo* info, int file, int line, int* actual);
// The line whose code holds `addr`, C lines before assembly ones; null when none.
const DebugLine* debug_info_line_at(const DebugInfo* info, uint16_t addr);
// The line of the given type (1 C, 0 assembly) whose code begins at `addr`; null when none.
const DebugLine* debug_info_line_start(const DebugInfo* info, uint16_t addr, int type);
// The innermost function scope holding `addr`; -1 when none.
int debug_info_scope_at(const DebugInfo* info, uint16_t addr);
// The value of a symbol by name (with or without cc65's leading '_'); -1 when none.
int debug_info_symbol(const DebugInfo* info, const std::string& name);
