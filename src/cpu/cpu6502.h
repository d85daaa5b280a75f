#pragma once
// The NMOS 6502 processor core (1 MHz in every Oric).
//
// Registers: a, x, y, sp (stack in page 1 at $0100 + sp), and the status flags kept as one byte
// each (0 or 1). The status byte is assembled only when pushed:
//   bit 7 N, 6 V, 5 always 1, 4 B (1 for PHP/BRK, 0 for IRQ/NMI entry), 3 D, 2 I, 1 Z, 0 C.
//
// Clocking: each instruction is split in two calls. cpu_prestep() picks the next instruction
// (taking an NMI or IRQ first when one is requested), fetches its opcode, optionally runs the
// breakpoint checks and works out `inst_cycles`; the caller then clocks the other chips for
// that many cycles; cpu_exec() finally executes the instruction. For indexed reads that may
// cross a page and for branches, the prestep also reads the operand and leaves the effective
// address (or the branch target) in `ea`, because it needs it for the cycle count.
//
// Memory: every access goes through cpu_read()/cpu_write(). A non-null entry in
// read_page[]/write_page[] is the base of a 256-byte page of plain memory; a null entry sends
// the access to the `read`/`write` handler, which receives the CPU record first (its `machine`
// member leads back to the machine). Addresses wrap at $FFFF. No dummy accesses are made:
// read-modify-write instructions read once and write once, page crossings cost a cycle but no
// extra read.
//
// Interrupts: a chip sets its bit in `irq_lines` while it requests an IRQ (level triggered,
// masked by flag_i); `nmi_line` requests an NMI (not masked), `nmi_hold` counts the preparations
// until the line is released again.
// The chip polls the IRQ line once per instruction, in its next-to-last cycle: the decision
// that the prestep makes before an instruction is the poll of the one executed last. So the
// lines the prestep looks at must be as an access in that cycle would find them; the caller
// (the machine) sees to that, and when a chip has moved past that point (an access in the last
// cycle), it leaves the lines of the poll in `irq_polled` with `irq_poll_set`, which the next
// decision uses instead of irq_lines. What the decision does itself, as the NMOS chip does:
//   - CLI, SEI and PLP change I in their last cycle, after the poll: the decision after one of
//     them uses the I it found (kept by its preparation in poll_i, for the instruction at
//     poll_i_pc), so one more instruction runs after a CLI before a pending IRQ is taken, and
//     an IRQ pending at a SEI is taken after it.
//   - RTI restores I before its poll.
//   - A taken branch that stays in its page polls in its second cycle, not its third: see
//     cpu_irq_poll_back.
//
// Run loop: cpu_run() executes instructions one dispatch each, with no interrupt, breakpoint
// or chip work between them, until a cycle budget is spent or something needs the caller; each
// opcode's code goes on to the next instruction itself (a chain of tail calls). Its opcode
// fetches go through `fetch_page[]` (read_page[] less the pages whose instructions need a look
// first, such as ROM traps); a null entry ends the run before the instruction, unless
// `trap_bits` says that this address of such a page needs no look. Every access through a
// handler sets CPU_ATTN_BUS in `attention` (unless the handler calls cpu_access_quiet). After
// such an instruction the run asks `run_check` (when set) whether it may go on: the caller
// brings the chips up to date and answers with the cycles the run may still spend from
// cycle_count (as the budget of a new run would be), or with -1 to end the run; without
// run_check the run ends there. Whatever else needs the slow path (an interrupt request,
// breakpoints, the machine's traps) is seen by the caller before it starts a run, and only a
// handler access can raise it during one.
//
// Saved state: the record's first two sections (the registers and interrupt state, then the
// monitor's breakpoints) are what a snapshot holds; everything from `machine` on (handlers,
// page tables, the run loop's transients) is rebuilt by cpu_bind and the memory map.
#include <cstdint>

struct Machine;
struct Cpu6502;

// Sources of the IRQ line (bits of irq_lines).
constexpr uint8_t IRQ_VIA = 0x01;   // the main VIA
constexpr uint8_t IRQ_DISK = 0x02;  // the disk interface's controller
constexpr uint8_t IRQ_VIA2 = 0x04;  // the Telestrat's second VIA
constexpr uint8_t IRQ_ACIA = 0x08;  // the serial card

// Breakpoint flags (bp_flags).
constexpr uint8_t BP_RESET_CYCLES = 0x08;  // clear cycle_count on each pass
constexpr uint8_t BP_NO_STOP = 0x10;       // never stop at this breakpoint
constexpr uint8_t BP_PRINT = 0x20;         // print address and cycle_count on each pass

// Memory breakpoint flags (MemBreakpoint::flags); any combination.
constexpr uint8_t MBP_READ = 0x01;
constexpr uint8_t MBP_WRITE = 0x02;
constexpr uint8_t MBP_CHANGE = 0x04;

// Bits of Cpu6502::attention.
constexpr uint32_t CPU_ATTN_BUS = 0x01;   // an access went through a handler
constexpr uint32_t CPU_ATTN_HALT = 0x02;  // a halting opcode ran in the run loop

// How cpu_run() ended.
constexpr int CPU_RUN_STOPPED = 0;   // the next opcode's page is not in fetch_page[]
constexpr int CPU_RUN_PREPARED = 1;  // the next instruction is prepared (as by cpu_prestep)
                                     // and does not fit in the budget left
constexpr int CPU_RUN_ATTENTION = 2; // attention was raised by the instruction executed last
constexpr int CPU_RUN_HALTED = 3;    // a halting opcode (as cpu_exec returning 1)
constexpr int CPU_RUN_LINE = 4;      // the instruction executed last reached the line's end

constexpr int CPU_BREAKPOINTS = 16;
constexpr int CPU_REPORT_SIZE = 128;  // size of the report buffer given to cpu_prestep/bp_check

// Values of pending_int.
constexpr uint16_t INT_NONE = 0;
constexpr uint16_t INT_IRQ = 1;
constexpr uint16_t INT_NMI = 2;

struct MemBreakpoint {
    uint8_t flags;  // MBP_* bits; 0 marks a free slot
    uint8_t value;  // the byte last seen at addr, for MBP_CHANGE
    uint16_t addr;
};

using CpuWriteHandler = void (*)(Cpu6502*, uint16_t, uint8_t);
using CpuReadHandler = uint8_t (*)(Cpu6502*, uint16_t);
// Asked by cpu_run after an instruction that went through a handler (see above).
using CpuRunCheck = int (*)(Cpu6502*);

struct Cpu6502 {
    // --- Saved: the processor's state ------------------------------------------------------
    int raster_cycles;     // cycles left in the current raster line; may go negative
    int inst_cycles;       // cycles of the prepared instruction (interrupt entry included)
    uint32_t cycle_count;  // running cycle counter, advanced by cpu_exec
    uint16_t next_pc;      // address of the next instruction
    uint16_t last_pc;      // address of the instruction executed last
    uint16_t pc;           // address of the prepared instruction
    uint16_t pending_int;  // INT_NONE, INT_IRQ or INT_NMI: what the last prestep took
    uint16_t ea;           // effective address or branch target worked out by the prestep
    int nmi_line;          // NMI requested
    uint8_t a, x, y, sp;
    uint8_t flag_c, flag_z, flag_i, flag_d, flag_b, flag_v, flag_n;
    uint8_t irq_lines;     // IRQ_* bits of the sources requesting an IRQ
    uint8_t nmi_hold;      // preparations until nmi_line is released
    uint8_t opcode;        // opcode fetched by the prestep
    uint8_t irq_polled;    // the request bits the next interrupt decision uses, if irq_poll_set
    uint8_t irq_poll_set;  // set by the machine, cleared by the decision
    uint8_t poll_i;        // I as the last CLI, SEI or PLP prepared found it
    uint16_t poll_i_pc;    // that instruction's address

    // --- Saved: the monitor's breakpoints --------------------------------------------------
    int bp_enabled;        // breakpoints are checked only while this is set
    int membp_enabled;     // memory breakpoints are checked only while this is set
    int bp_addr[CPU_BREAKPOINTS];  // -1 marks a free slot
    uint8_t bp_flags[CPU_BREAKPOINTS];
    MemBreakpoint membp[CPU_BREAKPOINTS];

    // --- Rebuilt, never saved: the owner, the memory map's handlers and page tables (installed
    // by cpu_bind and the memory map), the ULA's write counts and the run loop's transients ---
    Machine* machine;
    CpuWriteHandler write;
    CpuReadHandler read;   // read with side effects
    // Fast path of the memory map: base pointers of 256-byte pages, null = use the handler.
    uint8_t* read_page[256];
    uint8_t* write_page[256];
    // Writes to a page whose mark is not 0 are counted in marked_writes, through marked_page[]
    // here and by the handlers through cpu_count_marked (the memory map marks the video memory,
    // so that the ULA knows when the picture's source changed). A marked page of plain memory
    // has its base in marked_page[] and none in write_page[], so that unmarked writes need no
    // look at the marks. The counts only tell the ULA's row memos that something changed:
    // binding forgets the memos, so the counts need not be kept.
    uint8_t write_marks[256];
    uint8_t* marked_page[256];
    uint32_t marked_writes;
    uint32_t marked_glyph_writes;   // those of them to a page whose mark is 3 (character sets)
    // The run loop's opcode pages and its attention word (see above).
    const uint8_t* fetch_page[256];
    uint32_t attention;
    uint32_t run_end;      // the cycle the run loop runs to; an access through a handler pulls it
                           // back to the access's cycle, so that the loop's budget test sees it
    uint32_t run_limit;    // where run_end stood before any access pulled it back
    uint32_t run_line_end; // the run's line and its budget's end (run_limit is the nearer)
    uint32_t run_hard_end;
    uint32_t chain_depth;  // instructions of the current chain, counted in unoptimized builds
    uint32_t attn_before;  // attention as the access through a handler found it
    CpuRunCheck run_check;
    // Asked by cpu_run when an instruction has reached the run's line: the caller does what the
    // line's end needs (nothing that moves the budget's end) and answers with the next line's
    // cycles from cycle_count; or with -1 to end the run there (CPU_RUN_LINE).
    CpuRunCheck line_check;
    // Null, or a bitmap of 8 KB (bit a & 7 of byte a >> 3 for address a): in a page whose
    // fetch_page[] entry is null but whose read_page[] one is not, the run loop fetches from
    // read_page[] and stops only before an instruction whose address has its bit set.
    const uint8_t* trap_bits;
    uint8_t rmw_read;      // cycles before the instruction's last that an access in a handler comes:
                           // 2 a read-modify-write's read, 1 its first write and the un-carried read
                           // of a page-crossing indexed read, 0 every other access
};
// Where the saved sections end and the rebuilt tail begins.
inline constexpr auto CPU_UNSAVED_FROM = &Cpu6502::machine;

// The one memory accessor of the core: page table first, handler otherwise. Always inlined:
// the page table look is a load and a test, less than a call.
[[gnu::always_inline]] inline uint8_t cpu_read(Cpu6502* cpu, uint16_t addr) {
    const uint8_t* page = cpu->read_page[addr >> 8];
    if (page) return page[addr & 0xFF];
    cpu->attn_before = cpu->attention;
    cpu->attention |= CPU_ATTN_BUS;
    cpu->run_end = cpu->cycle_count;
    return cpu->read(cpu, addr);
}

// Called by a read handler whose access changed nothing the run loop must look at (a polled
// status line that no event has moved, say): the access counts as one to plain memory, unless
// an earlier access of the instruction went through a handler too.
inline void cpu_access_quiet(Cpu6502* cpu) {
    if (!(cpu->attn_before & CPU_ATTN_BUS)) {
        cpu->attention = cpu->attn_before;
        cpu->run_end = cpu->run_limit;
    }
}

// A write to addr reached memory: counted when its page is marked.
inline void cpu_count_marked(Cpu6502* cpu, uint16_t addr) {
    if (const uint8_t mark = cpu->write_marks[addr >> 8]) {
        ++cpu->marked_writes;
        cpu->marked_glyph_writes += mark >> 1;
    }
}

// A write that write_page[] does not take: to a marked page of memory, or to the handler.
void cpu_write_other(Cpu6502* cpu, uint16_t addr, uint8_t value);

[[gnu::always_inline]] inline void cpu_write(Cpu6502* cpu, uint16_t addr, uint8_t value) {
    uint8_t* page = cpu->write_page[addr >> 8];
    if (page) [[likely]]
        page[addr & 0xFF] = value;
    else
        cpu_write_other(cpu, addr, value);
}

// Where the poll of the instruction prepared last (or being executed) looks at the IRQ line,
// in cycles back from its end: 2 (what an access in its next-to-last cycle sees; an access in
// the last cycle is 1 back), or 3 for a taken branch that stays in its page, which polls in its
// second cycle and not in its third: an IRQ raised during its last two cycles waits for the
// instruction after it.
inline unsigned cpu_irq_poll_back(const Cpu6502* cpu) {
    const bool branch = (cpu->opcode & 0x1F) == 0x10;
    const int own = cpu->inst_cycles - (cpu->pending_int ? 7 : 0);
    return branch && own == 3 ? 3 : 2;
}

// Prepares the next instruction (see above). With check_breakpoints set, runs bp_check and
// returns 1 when it stops emulation (the instruction is then not prepared further: inst_cycles
// keeps its old value). report: CPU_REPORT_SIZE chars, may be null when checks are off.
int cpu_prestep(Cpu6502* cpu, int check_breakpoints, char* report);

// Executes the prepared instruction; returns 1 only for a halting opcode (JAM), which leaves
// next_pc on itself.
int cpu_exec(Cpu6502* cpu);

// Runs instructions from next_pc while the cycles of the next one are below `budget`; returns
// a CPU_RUN_* value. Each instruction does what cpu_prestep() then cpu_exec() would do without
// an interrupt request or breakpoint checks, except that inst_cycles and ea are worked out only
// for an instruction the run prepares exactly (always the one left prepared); pc, last_pc and
// opcode are set as the steps would have left them when the run ends.
// `line` (a raster line's end, say) is a softer limit: the instruction that reaches it runs to
// its end, past it if it must, and the run ends after it with CPU_RUN_LINE, unless line_check
// moves the line on and the run goes on. A run_check's answer moves only the budget's end,
// never the line's.
int cpu_run(Cpu6502* cpu, int budget, int line);

// A run with no line of its own: it ends only at the budget.
inline int cpu_run(Cpu6502* cpu, int budget) { return cpu_run(cpu, budget, budget); }

// The reset sequence: registers cleared, sp = $FF, flag_z and flag_i set, next_pc from the
// vector at $FFFC/$FFFD, interrupt requests dropped. Call after installing the handlers.
void cpu_reset(Cpu6502* cpu);

// Sets every page table entry to null (all accesses through the handlers), fetch_page and
// marked_page too, run_check and trap_bits.
void cpu_clear_pages(Cpu6502* cpu);

// Binds the processor to its owner: the rebuilt tail cleared (no pages, no run in progress,
// the run loop's checks and the write counts reset) and `machine` set. The registers and the
// breakpoints are left as they are; the memory map installs the handlers and pages next.
void cpu_bind(Cpu6502* cpu, Machine* machine);

// Breakpoint checks on the prepared instruction (pc and opcode set); returns 1 to stop.
// A memory breakpoint writes its reason into report (CPU_REPORT_SIZE chars, may be null).
int bp_check(Cpu6502* cpu, char* report);

// Frees every breakpoint and memory breakpoint slot and clears both enable flags.
void cpu_clear_breakpoints(Cpu6502* cpu);

// Status byte as PHP pushes it (bits 4 and 5 set).
uint8_t cpu_status(const Cpu6502* cpu);

// Sets the seven flags from a status byte (flag_b from bit 4), as RTI does.
void cpu_set_status(Cpu6502* cpu, uint8_t p);
