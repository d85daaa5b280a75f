// NMOS 6502 core: preparation (interrupt selection, opcode fetch, cycle count) and execution.
#include "cpu/cpu6502.h"
#include "cpu/cpu6502_tables.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "cpu/opcodes.h"

namespace {

// What the prestep must work out beyond the base cycle count.
enum PrestepKind : uint8_t {
    PRE_NONE,
    PRE_ABSX,    // indexed read: effective address and page penalty
    PRE_ABSY,
    PRE_IZY,
    PRE_BRANCH,  // branch: taken or not, target and its cost
    PRE_IFLAG,   // CLI, SEI, PLP: the I flag their poll sees
};

constexpr uint8_t OP_PLP = 0x28;
constexpr uint8_t OP_CLI = 0x58;
constexpr uint8_t OP_SEI = 0x78;

constexpr PrestepKind prestep_kind(int op, const OpcodeInfo& info) {
    if (op == OP_PLP || op == OP_CLI || op == OP_SEI)
        return PRE_IFLAG;
    if (info.page_penalty == PEN_BRANCH)
        return PRE_BRANCH;
    if (info.page_penalty != PEN_PAGE)
        return PRE_NONE;
    switch (info.mode) {
    case AM_ABSX:
        return PRE_ABSX;
    case AM_ABSY:
        return PRE_ABSY;
    default:
        return PRE_IZY;
    }
}

static_assert(PRE_NONE == 0, "the inline prestep takes kind 0 for no operand preparation");

constexpr CpuPrestepTable make_prestep_table() {
    CpuPrestepTable t{};
    for (int op = 0; op < 256; op++)
        t.row[op] = CpuPrestepRow{OPCODES[op].cycles, prestep_kind(op, OPCODES[op])};
    return t;
}

constexpr CpuPrestepTable PRESTEP = make_prestep_table();

constexpr uint16_t VEC_NMI = 0xFFFA;
constexpr uint16_t VEC_RESET = 0xFFFC;
constexpr uint16_t VEC_IRQ = 0xFFFE;
constexpr int INTERRUPT_CYCLES = 7;

// ---- Memory ---------------------------------------------------------------------------------

[[gnu::always_inline]] inline uint8_t rd(Cpu6502* c, uint16_t addr) { return cpu_read(c, addr); }

[[gnu::always_inline]] inline void wr(Cpu6502* c, uint16_t addr, uint8_t v) {
    cpu_write(c, addr, v);
}

// A 16-bit word, high byte read first.
[[gnu::always_inline]] inline uint16_t rd_word(Cpu6502* c, uint16_t lo_addr, uint16_t hi_addr) {
    uint8_t hi = rd(c, hi_addr);
    uint8_t lo = rd(c, lo_addr);
    return static_cast<uint16_t>(hi << 8 | lo);
}

[[gnu::always_inline]] inline uint16_t rd_vector(Cpu6502* c, uint16_t addr) {
    return rd_word(c, addr, static_cast<uint16_t>(addr + 1));
}

// A zero-page pointer: the high byte comes from the next zero-page byte ($FF wraps to $00).
[[gnu::always_inline]] inline uint16_t rd_zp_pointer(Cpu6502* c, uint8_t zp) {
    return rd_word(c, zp, static_cast<uint8_t>(zp + 1));
}

[[gnu::always_inline]] inline void push(Cpu6502* c, uint8_t v) {
    wr(c, static_cast<uint16_t>(0x100 | c->sp), v);
    c->sp--;
}

[[gnu::always_inline]] inline uint8_t pull(Cpu6502* c) {
    c->sp++;
    return rd(c, static_cast<uint16_t>(0x100 | c->sp));
}

// ---- Operand addressing during execution (next_pc at the first operand byte) ----------------

[[gnu::always_inline]] inline uint8_t fetch(Cpu6502* c) { return rd(c, c->next_pc++); }

[[gnu::always_inline]] inline uint16_t fetch_word(Cpu6502* c) {
    uint16_t v = rd_word(c, c->next_pc, static_cast<uint16_t>(c->next_pc + 1));
    c->next_pc = static_cast<uint16_t>(c->next_pc + 2);
    return v;
}

// ---- Operations -------------------------------------------------------------------------------

[[gnu::always_inline]] inline void set_nz(Cpu6502* c, uint8_t v) {
    c->flag_n = v >> 7;
    c->flag_z = v == 0;
}

[[gnu::always_inline]] inline void ld_a(Cpu6502* c, uint8_t v) { set_nz(c, c->a = v); }
[[gnu::always_inline]] inline void ld_x(Cpu6502* c, uint8_t v) { set_nz(c, c->x = v); }
[[gnu::always_inline]] inline void ld_y(Cpu6502* c, uint8_t v) { set_nz(c, c->y = v); }
[[gnu::always_inline]] inline void ld_ax(Cpu6502* c, uint8_t v) { set_nz(c, c->a = c->x = v); }
[[gnu::always_inline]] inline void ora(Cpu6502* c, uint8_t v) { set_nz(c, c->a |= v); }
[[gnu::always_inline]] inline void and_(Cpu6502* c, uint8_t v) { set_nz(c, c->a &= v); }
[[gnu::always_inline]] inline void eor(Cpu6502* c, uint8_t v) { set_nz(c, c->a ^= v); }

[[gnu::always_inline]] inline void compare(Cpu6502* c, uint8_t reg, uint8_t v) {
    c->flag_c = reg >= v;
    set_nz(c, static_cast<uint8_t>(reg - v));
}

[[gnu::always_inline]] inline void bit(Cpu6502* c, uint8_t v) {
    c->flag_z = (c->a & v) == 0;
    c->flag_n = v >> 7;
    c->flag_v = (v >> 6) & 1;
}

void adc_decimal(Cpu6502* c, unsigned v) {
    unsigned a = c->a;
    unsigned carry = c->flag_c;
    c->flag_z = ((a + v + carry) & 0xFF) == 0;
    unsigned lo = (a & 0x0F) + (v & 0x0F) + carry;
    if (lo > 9)
        lo = ((lo + 6) & 0x0F) + 0x10;
    unsigned r = (a & 0xF0) + (v & 0xF0) + lo;
    // N and V come from the sum before the high digit is corrected.
    c->flag_n = (r >> 7) & 1;
    c->flag_v = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
    if (r >= 0xA0)
        r += 0x60;
    c->flag_c = r > 0xFF;
    c->a = static_cast<uint8_t>(r);
}

[[gnu::always_inline]] inline void adc(Cpu6502* c, uint8_t v) {
    if (c->flag_d) {
        adc_decimal(c, v);
        return;
    }
    unsigned a = c->a;
    unsigned r = a + v + c->flag_c;
    c->flag_v = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
    c->flag_c = r > 0xFF;
    ld_a(c, static_cast<uint8_t>(r));
}

void sbc_decimal(Cpu6502* c, int v) {
    int a = c->a;
    int borrow = 1 - c->flag_c;
    // Flags come from the binary difference; only A gets the decimal correction.
    int r = a - v - borrow;
    c->flag_v = (((a ^ v) & (a ^ r)) >> 7) & 1;
    c->flag_c = r >= 0;
    set_nz(c, static_cast<uint8_t>(r));
    int lo = (a & 0x0F) - (v & 0x0F) - borrow;
    if (lo < 0)
        lo = ((lo - 6) & 0x0F) - 0x10;
    int d = (a & 0xF0) - (v & 0xF0) + lo;
    if (d < 0)
        d -= 0x60;
    c->a = static_cast<uint8_t>(d);
}

[[gnu::always_inline]] inline void sbc(Cpu6502* c, uint8_t v) {
    if (c->flag_d) {
        sbc_decimal(c, v);
        return;
    }
    int a = c->a;
    int r = a - v - (1 - c->flag_c);
    c->flag_v = (((a ^ v) & (a ^ r)) >> 7) & 1;
    c->flag_c = r >= 0;
    ld_a(c, static_cast<uint8_t>(r));
}

[[gnu::always_inline]] inline uint8_t asl(Cpu6502* c, uint8_t v) {
    c->flag_c = v >> 7;
    v = static_cast<uint8_t>(v << 1);
    set_nz(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t lsr(Cpu6502* c, uint8_t v) {
    c->flag_c = v & 1;
    v >>= 1;
    set_nz(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t rol(Cpu6502* c, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v << 1 | c->flag_c);
    c->flag_c = v >> 7;
    set_nz(c, r);
    return r;
}

[[gnu::always_inline]] inline uint8_t ror(Cpu6502* c, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v >> 1 | c->flag_c << 7);
    c->flag_c = v & 1;
    set_nz(c, r);
    return r;
}

[[gnu::always_inline]] inline uint8_t inc(Cpu6502* c, uint8_t v) {
    v++;
    set_nz(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t dec(Cpu6502* c, uint8_t v) {
    v--;
    set_nz(c, v);
    return v;
}

// The combined read-modify-write opcodes: the shift or step, then the ALU operation.
[[gnu::always_inline]] inline uint8_t slo(Cpu6502* c, uint8_t v) {
    v = asl(c, v);
    ora(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t rla(Cpu6502* c, uint8_t v) {
    v = rol(c, v);
    and_(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t sre(Cpu6502* c, uint8_t v) {
    v = lsr(c, v);
    eor(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t rra(Cpu6502* c, uint8_t v) {
    v = ror(c, v);
    adc(c, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t dcp(Cpu6502* c, uint8_t v) {
    v--;
    compare(c, c->a, v);
    return v;
}

[[gnu::always_inline]] inline uint8_t isc(Cpu6502* c, uint8_t v) {
    v++;
    sbc(c, v);
    return v;
}

// The read of a read-modify-write instruction comes two cycles before its last, the chip's
// write of the value it read one cycle before it, then the write of the result. Where a handler
// answers (the I/O page) the handler is told the cycle (rmw_read) and sees both writes; in plain
// memory the first write changes nothing and is left out. In a run the record's opcode is not
// that instruction's.
[[gnu::noinline]] uint8_t rmw_handler_read(Cpu6502* c, uint16_t addr) {
    c->rmw_read = 2;
    const uint8_t v = cpu_read(c, addr);
    c->rmw_read = 1;
    cpu_write(c, addr, v);
    c->rmw_read = 0;
    return v;
}

template <uint8_t (*Op)(Cpu6502*, uint8_t)>
[[gnu::always_inline]] inline void rmw(Cpu6502* c, uint16_t addr) {
    uint8_t v;
    if (const uint8_t* page = c->read_page[addr >> 8]) [[likely]] {
        v = page[addr & 0xFF];
    } else {
        v = rmw_handler_read(c, addr);
    }
    wr(c, addr, Op(c, v));
}

// A page-crossing indexed read first reads the address without the carry (the page of the
// base), one cycle before the real read. Only a handler (the I/O page) can tell.
[[gnu::noinline]] void uncarried_read(Cpu6502* c, uint16_t addr) {
    c->rmw_read = 1;
    static_cast<void>(cpu_read(c, addr));
    c->rmw_read = 0;
}

// ---- Immediate-only unofficial opcodes ----------------------------------------------------

void anc(Cpu6502* c, uint8_t v) {
    and_(c, v);
    c->flag_c = c->flag_n;
}

void alr(Cpu6502* c, uint8_t v) {
    uint8_t t = c->a & v;
    c->flag_c = t & 1;
    ld_a(c, t >> 1);
}

// AND, then rotate right through the carry; in decimal mode the chip corrects each digit.
void arr(Cpu6502* c, uint8_t v) {
    uint8_t t = c->a & v;
    uint8_t r = static_cast<uint8_t>(t >> 1 | c->flag_c << 7);
    c->flag_n = c->flag_c;
    c->flag_z = r == 0;
    c->flag_v = ((r ^ t) >> 6) & 1;  // bit 6 XOR bit 5 of the result
    if (!c->flag_d) {
        c->flag_c = (r >> 6) & 1;
        c->a = r;
        return;
    }
    if ((t & 0x0F) + (t & 0x01) > 0x05)
        r = static_cast<uint8_t>((r & 0xF0) | ((r + 0x06) & 0x0F));
    if ((t & 0xF0) + (t & 0x10) > 0x50) {
        r = static_cast<uint8_t>(r + 0x60);
        c->flag_c = 1;
    } else {
        c->flag_c = 0;
    }
    c->a = r;
}

void axs(Cpu6502* c, uint8_t v) {
    uint8_t t = c->a & c->x;
    c->flag_c = t >= v;
    ld_x(c, static_cast<uint8_t>(t - v));
}

// XAA and LAX # depend on analogue effects on the chip; these are this core's stand-ins.
void xaa(Cpu6502* c, uint8_t v) {
    uint8_t r = c->x & v;
    if ((c->cycle_count & 7) > 5)
        r |= static_cast<uint8_t>(~c->x & c->cycle_count);
    ld_a(c, r);
}

void lax_imm(Cpu6502* c, uint8_t v) { ld_ax(c, c->a & v); }

void las(Cpu6502* c, uint8_t v) {
    uint8_t r = v & c->sp;
    c->sp = r;
    ld_ax(c, r);
}

// ---- Unstable stores (AHX, SHX, SHY, TAS): this core's deterministic stand-ins -------------

void ahx(Cpu6502* c, uint16_t addr, uint16_t pc) {
    uint8_t v = c->x;
    if ((c->cycle_count & 7) > 2)
        v &= static_cast<uint8_t>((static_cast<uint16_t>(pc + 1) >> 8) + 1);
    uint8_t r = c->a & v;
    if ((c->cycle_count & 0x700) < 0x200)
        r |= static_cast<uint8_t>(~v & c->a & c->cycle_count);
    wr(c, addr, r);
}

void sh_store(Cpu6502* c, uint16_t addr, uint8_t reg) {
    if ((c->cycle_count & 7) > 2)
        reg &= static_cast<uint8_t>((addr >> 8) + 1);
    wr(c, addr, reg);
}

void tas(Cpu6502* c, uint16_t addr) {
    c->sp = c->a & c->x;
    wr(c, addr, static_cast<uint8_t>(c->sp & ((addr >> 8) + 1)));
}

// ---- Control flow -----------------------------------------------------------------------------

// The seven flag bytes lie side by side (C Z I D B V N, then irq_lines): the status byte is
// gathered from them, and spread back into them, a word at a time.
static_assert(offsetof(Cpu6502, flag_z) == offsetof(Cpu6502, flag_c) + 1 &&
              offsetof(Cpu6502, flag_i) == offsetof(Cpu6502, flag_c) + 2 &&
              offsetof(Cpu6502, flag_d) == offsetof(Cpu6502, flag_c) + 3 &&
              offsetof(Cpu6502, flag_b) == offsetof(Cpu6502, flag_c) + 4 &&
              offsetof(Cpu6502, flag_v) == offsetof(Cpu6502, flag_c) + 5 &&
              offsetof(Cpu6502, flag_n) == offsetof(Cpu6502, flag_c) + 6 &&
              offsetof(Cpu6502, irq_lines) == offsetof(Cpu6502, flag_c) + 7,
              "the flags are one word");

// Byte k of the word (bit 8k) goes to status bit 0, 1, 2, 3, -, 6, 7 for C Z I D (B) V N: the
// multiplier's term for byte k lands it at bit 56 plus that position, and every other product
// lands either above bit 63 or on a bit of its own below bit 56, so nothing carries into the top.
constexpr uint64_t FLAG_BYTES = 0x0001010001010101ull;  // C Z I D, V N (B and irq_lines out)
constexpr uint64_t GATHER = 1ull << 56 | 1ull << 49 | 1ull << 42 | 1ull << 35 | 1ull << 22 | 1ull << 15;

[[gnu::always_inline]] inline uint64_t flag_word(const Cpu6502* c) {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(c) + offsetof(Cpu6502, flag_c), sizeof w);
    return w;
}

uint8_t status_byte(const Cpu6502* c, uint8_t b) {
    const uint8_t p = static_cast<uint8_t>(((flag_word(c) & FLAG_BYTES) * GATHER) >> 56);
    return static_cast<uint8_t>(p | 0x20 | b << 4);
}

// The flag bytes of each status byte (B and irq_lines left 0).
struct FlagSpread {
    uint64_t word[256];
};

constexpr FlagSpread make_flag_spread() {
    FlagSpread t{};
    constexpr int BIT[7] = {0, 1, 2, 3, -1, 6, 7};
    for (int p = 0; p < 256; p++)
        for (int k = 0; k < 7; k++)
            if (BIT[k] >= 0 && (p >> BIT[k] & 1))
                t.word[p] |= 1ull << (8 * k);
    return t;
}

constexpr FlagSpread FLAG_SPREAD = make_flag_spread();

void set_flags(Cpu6502* c, uint8_t p) {
    const uint64_t w = (flag_word(c) & ~FLAG_BYTES) | FLAG_SPREAD.word[p];
    std::memcpy(reinterpret_cast<unsigned char*>(c) + offsetof(Cpu6502, flag_c), &w, sizeof w);
}

// IRQ and NMI entry: return address and status (B clear) pushed, further IRQs masked.
void interrupt_entry(Cpu6502* c) {
    push(c, static_cast<uint8_t>(c->next_pc >> 8));
    push(c, static_cast<uint8_t>(c->next_pc));
    push(c, status_byte(c, 0));
    c->flag_i = 1;
    if (c->pending_int == INT_NMI)
        c->nmi_line = 0;
}

void brk(Cpu6502* c) {
    uint16_t ret = static_cast<uint16_t>(c->next_pc + 1);
    push(c, static_cast<uint8_t>(ret >> 8));
    push(c, static_cast<uint8_t>(ret));
    push(c, status_byte(c, 1));
    c->flag_i = 1;
    c->next_pc = rd_vector(c, VEC_IRQ);
}

// As the chip does it: the low operand byte, the return address (the high operand byte's
// address) pushed, then the high byte, so an operand inside the pushed slots is read as pushed.
void jsr(Cpu6502* c, uint8_t lo) {
    const uint16_t ret = c->next_pc;
    push(c, static_cast<uint8_t>(ret >> 8));
    push(c, static_cast<uint8_t>(ret));
    const uint8_t hi = rd(c, ret);
    c->next_pc = static_cast<uint16_t>(hi << 8 | lo);
}

void rts(Cpu6502* c) {
    uint8_t lo = pull(c);
    uint8_t hi = pull(c);
    c->next_pc = static_cast<uint16_t>((hi << 8 | lo) + 1);
}

void rti(Cpu6502* c) {
    uint8_t p = pull(c);
    set_flags(c, p);
    c->flag_b = (p >> 4) & 1;
    uint8_t lo = pull(c);
    uint8_t hi = pull(c);
    c->next_pc = static_cast<uint16_t>(hi << 8 | lo);
}

// JMP (abs): the pointer's high byte comes from the same page (the chip does not carry).
void jmp_indirect(Cpu6502* c, uint16_t ptr) {
    uint16_t hi_addr = static_cast<uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0x00FF));
    c->next_pc = rd_word(c, ptr, hi_addr);
}

// Flag tested by a branch: opcode bits 7-6 choose N, V, C or Z, bit 5 the value that branches.
constexpr uint8_t Cpu6502::*BRANCH_FLAG[4] = {&Cpu6502::flag_n, &Cpu6502::flag_v,
                                              &Cpu6502::flag_c, &Cpu6502::flag_z};

// Branch: taken or not, its target in ea and its cost.
[[gnu::noinline]] int prepare_branch(Cpu6502* cpu, uint8_t op, uint16_t pc, int cycles) {
    const uint16_t after = static_cast<uint16_t>(pc + 2);
    if (cpu->*BRANCH_FLAG[op >> 6] != ((op >> 5) & 1)) {
        cpu->ea = after;
        cpu->inst_cycles = cycles;
        return 0;
    }
    const int8_t offset = static_cast<int8_t>(rd(cpu, static_cast<uint16_t>(pc + 1)));
    const uint16_t target = static_cast<uint16_t>(after + offset);
    cpu->ea = target;
    cpu->inst_cycles = cycles + ((target ^ after) >> 8 ? 2 : 1);
    return 0;
}

// Indexed read that may cross a page: effective address in ea, one more cycle on a crossing.
[[gnu::noinline]] int prepare_indexed(Cpu6502* cpu, uint8_t kind, uint16_t pc, int cycles) {
    const uint16_t op1 = static_cast<uint16_t>(pc + 1);
    uint16_t base;
    uint8_t index;
    if (kind == PRE_IZY) {
        base = rd_zp_pointer(cpu, rd(cpu, op1));
        index = cpu->y;
    } else {
        base = rd_word(cpu, op1, static_cast<uint16_t>(pc + 2));
        index = kind == PRE_ABSX ? cpu->x : cpu->y;
    }
    const uint16_t ea = static_cast<uint16_t>(base + index);
    cpu->ea = ea;
    cpu->inst_cycles = cycles + ((ea ^ base) >> 8 ? 1 : 0);
    return 0;
}

// CLI, SEI and PLP: the I flag their own poll sees is the one before they change it (after an
// interrupt entry fused with them, the one the entry sets).
[[gnu::noinline]] int prepare_iflag(Cpu6502* cpu, uint16_t pc, int cycles) {
    cpu->poll_i = cpu->pending_int ? 1 : cpu->flag_i;
    cpu->poll_i_pc = pc;
    cpu->inst_cycles = cycles;
    return 0;
}

// The operand part of the preparation, for the opcodes that need one.
[[gnu::always_inline]] inline int prepare_operand(Cpu6502* cpu, CpuPrestepRow row, uint8_t op,
                                                  uint16_t pc, int cycles) {
    if (row.kind == PRE_NONE) {
        cpu->inst_cycles = cycles;
        return 0;
    }
    if (row.kind == PRE_BRANCH)
        return prepare_branch(cpu, op, pc, cycles);
    if (row.kind == PRE_IFLAG)
        return prepare_iflag(cpu, pc, cycles);
    return prepare_indexed(cpu, row.kind, pc, cycles);
}

// The I flag the poll of the instruction executed last saw.
[[gnu::always_inline]] inline uint8_t polled_i(const Cpu6502* cpu) {
    const uint8_t last = cpu->opcode;
    if (cpu->last_pc == cpu->poll_i_pc && (last == OP_PLP || last == OP_CLI || last == OP_SEI))
        return cpu->poll_i;
    return cpu->flag_i;
}

// The preparation with everything the plain case leaves out: the NMI hold, interrupt
// selection, breakpoint checks and an opcode that is read through the handler.
[[gnu::noinline]] int prestep_full(Cpu6502* cpu, int check_breakpoints, char* report) {
    if (cpu->nmi_hold && --cpu->nmi_hold == 0)
        cpu->nmi_line = 0;

    // The poll of the instruction executed last decides.
    uint8_t irq = cpu->irq_lines;
    if (cpu->irq_poll_set) {
        irq = cpu->irq_polled;
        cpu->irq_poll_set = 0;
    }
    int extra = 0;
    if (cpu->nmi_line) {
        cpu->pc = rd_vector(cpu, VEC_NMI);
        cpu->pending_int = INT_NMI;
        extra = INTERRUPT_CYCLES;
    } else if (irq && !polled_i(cpu)) {
        cpu->pc = rd_vector(cpu, VEC_IRQ);
        cpu->pending_int = INT_IRQ;
        extra = INTERRUPT_CYCLES;
    } else {
        cpu->pc = cpu->next_pc;
        cpu->pending_int = INT_NONE;
    }

    const uint8_t op = rd(cpu, cpu->pc);
    cpu->opcode = op;

    if (check_breakpoints && bp_check(cpu, report))
        return 1;

    const CpuPrestepRow row = PRESTEP.row[op];
    return prepare_operand(cpu, row, op, cpu->pc, row.cycles + extra);
}

// Execution with an interrupt entry first (or after pc was moved away from next_pc).
[[gnu::noinline]] int exec_general(Cpu6502* c);

// An indexed read that may cross a page (abs,X, abs,Y, (zp),Y). Stepped, the prestep has worked
// out the address and the penalty cycle; in a run (Run) that is done here, the penalty added to
// cycle_count before the data is read, where the prestep would have counted it.
template <int OP, bool Run, class F1, class F2>
[[gnu::always_inline]] inline uint16_t am_pre(Cpu6502* c, F1 f1, F2 f2) {
    // (Instantiated for every case of every opcode's switch: only the opcode's own is used.)
    constexpr AddrMode mode = OPCODES[OP].mode;
    if constexpr (!Run) {
        c->next_pc = static_cast<uint16_t>(c->next_pc + (mode == AM_IZY ? 1 : 2));
        // The low byte of a crossing's address is below the index.
        const uint16_t ea = c->ea;
        const uint8_t index = mode == AM_ABSX ? c->x : c->y;
        if ((ea & 0xFF) < index) [[unlikely]] {
            const uint16_t uncarried = static_cast<uint16_t>(ea - 0x100);
            if (!c->read_page[uncarried >> 8]) uncarried_read(c, uncarried);
        }
        return ea;
    } else {
        uint16_t base;
        uint8_t index;
        if constexpr (mode == AM_IZY) {
            base = rd_zp_pointer(c, f1());
            index = c->y;
        } else {
            base = f2();
            index = mode == AM_ABSX ? c->x : c->y;
        }
        const uint16_t ea = static_cast<uint16_t>(base + index);
        const unsigned cross = (ea ^ base) >> 8 ? 1u : 0u;
        c->cycle_count += cross;
        if (cross && !c->read_page[base >> 8]) [[unlikely]]
            uncarried_read(c, static_cast<uint16_t>((base & 0xFF00) | (ea & 0xFF)));
        return ea;
    }
}

// A branch. Stepped, the prestep has left its target in ea; in a run (Run) it is decided here,
// with its extra cycles.
template <int OP, bool Run, class F1>
[[gnu::always_inline]] inline void branch(Cpu6502* c, uint16_t pc, F1 f1) {
    if constexpr (!Run) {
        c->next_pc = c->ea;
    } else {
        const uint16_t after = static_cast<uint16_t>(pc + 2);
        if (c->*BRANCH_FLAG[OP >> 6] != ((OP >> 5) & 1)) {
            c->next_pc = after;
            return;
        }
        const int8_t offset = static_cast<int8_t>(f1());
        const uint16_t target = static_cast<uint16_t>(after + offset);
        c->cycle_count += (target ^ after) >> 8 ? 2u : 1u;
        c->next_pc = target;
    }
}

// Executes opcode OP found at pc; in each instantiation the switch reduces to the one case.
// pc arrives in a register so that the operand fetches need not wait for the store of next_pc.
// With Paged, `ob` points at the opcode in a page of plain memory that also holds the operand
// bytes: they are read from there, with no look at the page table.
template <int OP, bool Run, bool Paged = false>
[[gnu::always_inline]] inline int execute(Cpu6502* c, uint16_t pc, const uint8_t* ob = nullptr) {
    c->next_pc = static_cast<uint16_t>(pc + 1);
    // The operand: its first byte, or both as a word.
    auto f1 = [&]() -> uint8_t {
        if constexpr (Paged) {
            c->next_pc = static_cast<uint16_t>(pc + 2);
            return ob[1];
        } else {
            return fetch(c);
        }
    };
    auto f2 = [&]() -> uint16_t {
        if constexpr (Paged) {
            c->next_pc = static_cast<uint16_t>(pc + 3);
            return static_cast<uint16_t>(ob[2] << 8 | ob[1]);
        } else {
            return fetch_word(c);
        }
    };
    static_cast<void>(ob);
    switch (OP) {
    case 0x00: brk(c); break;
    case 0x01: ora(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0x03: rmw<slo>(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x04: f1(); break;
    case 0x05: ora(c, rd(c, f1())); break;
    case 0x06: rmw<asl>(c, f1()); break;
    case 0x07: rmw<slo>(c, f1()); break;
    case 0x08: push(c, status_byte(c, 1)); break;
    case 0x09: ora(c, f1()); break;
    case 0x0A: c->a = asl(c, c->a); break;
    case 0x0B: anc(c, f1()); break;
    case 0x0C: rd(c, f2()); break;
    case 0x0D: ora(c, rd(c, f2())); break;
    case 0x0E: rmw<asl>(c, f2()); break;
    case 0x0F: rmw<slo>(c, f2()); break;

    case 0x10: branch<OP, Run>(c, pc, f1); break;
    case 0x11: ora(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x13: rmw<slo>(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y)); break;
    case 0x14: f1(); break;
    case 0x15: ora(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x16: rmw<asl>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x17: rmw<slo>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x18: c->flag_c = 0; break;
    case 0x19: ora(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x1A: break;
    case 0x1B: rmw<slo>(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0x1C: rd(c, am_pre<OP, Run>(c, f1, f2)); break;
    case 0x1D: ora(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x1E: rmw<asl>(c, static_cast<uint16_t>(f2() + c->x)); break;
    case 0x1F: rmw<slo>(c, static_cast<uint16_t>(f2() + c->x)); break;

    case 0x20: jsr(c, f1()); break;
    case 0x21: and_(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0x23: rmw<rla>(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x24: bit(c, rd(c, f1())); break;
    case 0x25: and_(c, rd(c, f1())); break;
    case 0x26: rmw<rol>(c, f1()); break;
    case 0x27: rmw<rla>(c, f1()); break;
    case 0x28: set_flags(c, pull(c)); c->flag_b = 1; break;
    case 0x29: and_(c, f1()); break;
    case 0x2A: c->a = rol(c, c->a); break;
    case 0x2B: anc(c, f1()); break;
    case 0x2C: bit(c, rd(c, f2())); break;
    case 0x2D: and_(c, rd(c, f2())); break;
    case 0x2E: rmw<rol>(c, f2()); break;
    case 0x2F: rmw<rla>(c, f2()); break;

    case 0x30: branch<OP, Run>(c, pc, f1); break;
    case 0x31: and_(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x33: rmw<rla>(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y)); break;
    case 0x34: f1(); break;
    case 0x35: and_(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x36: rmw<rol>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x37: rmw<rla>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x38: c->flag_c = 1; break;
    case 0x39: and_(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x3A: break;
    case 0x3B: rmw<rla>(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0x3C: rd(c, am_pre<OP, Run>(c, f1, f2)); break;
    case 0x3D: and_(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x3E: rmw<rol>(c, static_cast<uint16_t>(f2() + c->x)); break;
    case 0x3F: rmw<rla>(c, static_cast<uint16_t>(f2() + c->x)); break;

    case 0x40: rti(c); break;
    case 0x41: eor(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0x43: rmw<sre>(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x44: f1(); break;
    case 0x45: eor(c, rd(c, f1())); break;
    case 0x46: rmw<lsr>(c, f1()); break;
    case 0x47: rmw<sre>(c, f1()); break;
    case 0x48: push(c, c->a); break;
    case 0x49: eor(c, f1()); break;
    case 0x4A: c->a = lsr(c, c->a); break;
    case 0x4B: alr(c, f1()); break;
    case 0x4C: c->next_pc = f2(); break;
    case 0x4D: eor(c, rd(c, f2())); break;
    case 0x4E: rmw<lsr>(c, f2()); break;
    case 0x4F: rmw<sre>(c, f2()); break;

    case 0x50: branch<OP, Run>(c, pc, f1); break;
    case 0x51: eor(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x53: rmw<sre>(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y)); break;
    case 0x54: f1(); break;
    case 0x55: eor(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x56: rmw<lsr>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x57: rmw<sre>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x58: c->flag_i = 0; break;
    case 0x59: eor(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x5A: break;
    case 0x5B: rmw<sre>(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0x5C: rd(c, am_pre<OP, Run>(c, f1, f2)); break;
    case 0x5D: eor(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x5E: rmw<lsr>(c, static_cast<uint16_t>(f2() + c->x)); break;
    case 0x5F: rmw<sre>(c, static_cast<uint16_t>(f2() + c->x)); break;

    case 0x60: rts(c); break;
    case 0x61: adc(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0x63: rmw<rra>(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x64: f1(); break;
    case 0x65: adc(c, rd(c, f1())); break;
    case 0x66: rmw<ror>(c, f1()); break;
    case 0x67: rmw<rra>(c, f1()); break;
    case 0x68: ld_a(c, pull(c)); break;
    case 0x69: adc(c, f1()); break;
    case 0x6A: c->a = ror(c, c->a); break;
    case 0x6B: arr(c, f1()); break;
    case 0x6C: jmp_indirect(c, f2()); break;
    case 0x6D: adc(c, rd(c, f2())); break;
    case 0x6E: rmw<ror>(c, f2()); break;
    case 0x6F: rmw<rra>(c, f2()); break;

    case 0x70: branch<OP, Run>(c, pc, f1); break;
    case 0x71: adc(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x73: rmw<rra>(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y)); break;
    case 0x74: f1(); break;
    case 0x75: adc(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0x76: rmw<ror>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x77: rmw<rra>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0x78: c->flag_i = 1; break;
    case 0x79: adc(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x7A: break;
    case 0x7B: rmw<rra>(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0x7C: rd(c, am_pre<OP, Run>(c, f1, f2)); break;
    case 0x7D: adc(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0x7E: rmw<ror>(c, static_cast<uint16_t>(f2() + c->x)); break;
    case 0x7F: rmw<rra>(c, static_cast<uint16_t>(f2() + c->x)); break;

    case 0x80: f1(); break;
    case 0x81: wr(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)), c->a); break;
    case 0x82: f1(); break;
    case 0x83: wr(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)), c->a & c->x); break;
    case 0x84: wr(c, f1(), c->y); break;
    case 0x85: wr(c, f1(), c->a); break;
    case 0x86: wr(c, f1(), c->x); break;
    case 0x87: wr(c, f1(), c->a & c->x); break;
    case 0x88: set_nz(c, --c->y); break;
    case 0x89: f1(); break;
    case 0x8A: ld_a(c, c->x); break;
    case 0x8B: xaa(c, f1()); break;
    case 0x8C: wr(c, f2(), c->y); break;
    case 0x8D: wr(c, f2(), c->a); break;
    case 0x8E: wr(c, f2(), c->x); break;
    case 0x8F: wr(c, f2(), c->a & c->x); break;

    case 0x90: branch<OP, Run>(c, pc, f1); break;
    case 0x91: wr(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y), c->a); break;
    case 0x93: ahx(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y), pc); break;
    case 0x94: wr(c, static_cast<uint8_t>(f1() + c->x), c->y); break;
    case 0x95: wr(c, static_cast<uint8_t>(f1() + c->x), c->a); break;
    case 0x96: wr(c, static_cast<uint8_t>(f1() + c->y), c->x); break;
    case 0x97: wr(c, static_cast<uint8_t>(f1() + c->y), c->a & c->x); break;
    case 0x98: ld_a(c, c->y); break;
    case 0x99: wr(c, static_cast<uint16_t>(f2() + c->y), c->a); break;
    case 0x9A: c->sp = c->x; break;
    case 0x9B: tas(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0x9C: sh_store(c, static_cast<uint16_t>(f2() + c->x), c->y); break;
    case 0x9D: wr(c, static_cast<uint16_t>(f2() + c->x), c->a); break;
    case 0x9E: sh_store(c, static_cast<uint16_t>(f2() + c->y), c->x); break;
    case 0x9F: ahx(c, static_cast<uint16_t>(f2() + c->y), pc); break;

    case 0xA0: ld_y(c, f1()); break;
    case 0xA1: ld_a(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0xA2: ld_x(c, f1()); break;
    case 0xA3: ld_ax(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0xA4: ld_y(c, rd(c, f1())); break;
    case 0xA5: ld_a(c, rd(c, f1())); break;
    case 0xA6: ld_x(c, rd(c, f1())); break;
    case 0xA7: ld_ax(c, rd(c, f1())); break;
    case 0xA8: ld_y(c, c->a); break;
    case 0xA9: ld_a(c, f1()); break;
    case 0xAA: ld_x(c, c->a); break;
    case 0xAB: lax_imm(c, f1()); break;
    case 0xAC: ld_y(c, rd(c, f2())); break;
    case 0xAD: ld_a(c, rd(c, f2())); break;
    case 0xAE: ld_x(c, rd(c, f2())); break;
    case 0xAF: ld_ax(c, rd(c, f2())); break;

    case 0xB0: branch<OP, Run>(c, pc, f1); break;
    case 0xB1: ld_a(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xB3: ld_ax(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xB4: ld_y(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0xB5: ld_a(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0xB6: ld_x(c, rd(c, static_cast<uint8_t>(f1() + c->y))); break;
    case 0xB7: ld_ax(c, rd(c, static_cast<uint8_t>(f1() + c->y))); break;
    case 0xB8: c->flag_v = 0; break;
    case 0xB9: ld_a(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xBA: ld_x(c, c->sp); break;
    case 0xBB: las(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xBC: ld_y(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xBD: ld_a(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xBE: ld_x(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xBF: ld_ax(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;

    case 0xC0: compare(c, c->y, f1()); break;
    case 0xC1: compare(c, c->a, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0xC2: f1(); break;
    case 0xC3: rmw<dcp>(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0xC4: compare(c, c->y, rd(c, f1())); break;
    case 0xC5: compare(c, c->a, rd(c, f1())); break;
    case 0xC6: rmw<dec>(c, f1()); break;
    case 0xC7: rmw<dcp>(c, f1()); break;
    case 0xC8: set_nz(c, ++c->y); break;
    case 0xC9: compare(c, c->a, f1()); break;
    case 0xCA: set_nz(c, --c->x); break;
    case 0xCB: axs(c, f1()); break;
    case 0xCC: compare(c, c->y, rd(c, f2())); break;
    case 0xCD: compare(c, c->a, rd(c, f2())); break;
    case 0xCE: rmw<dec>(c, f2()); break;
    case 0xCF: rmw<dcp>(c, f2()); break;

    case 0xD0: branch<OP, Run>(c, pc, f1); break;
    case 0xD1: compare(c, c->a, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xD3: rmw<dcp>(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y)); break;
    case 0xD4: f1(); break;
    case 0xD5: compare(c, c->a, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0xD6: rmw<dec>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0xD7: rmw<dcp>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0xD8: c->flag_d = 0; break;
    case 0xD9: compare(c, c->a, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xDA: break;
    case 0xDB: rmw<dcp>(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0xDC: rd(c, am_pre<OP, Run>(c, f1, f2)); break;
    case 0xDD: compare(c, c->a, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xDE: rmw<dec>(c, static_cast<uint16_t>(f2() + c->x)); break;
    case 0xDF: rmw<dcp>(c, static_cast<uint16_t>(f2() + c->x)); break;

    case 0xE0: compare(c, c->x, f1()); break;
    case 0xE1: sbc(c, rd(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x)))); break;
    case 0xE2: f1(); break;
    case 0xE3: rmw<isc>(c, rd_zp_pointer(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0xE4: compare(c, c->x, rd(c, f1())); break;
    case 0xE5: sbc(c, rd(c, f1())); break;
    case 0xE6: rmw<inc>(c, f1()); break;
    case 0xE7: rmw<isc>(c, f1()); break;
    case 0xE8: set_nz(c, ++c->x); break;
    case 0xE9: sbc(c, f1()); break;
    case 0xEA: break;
    case 0xEB: sbc(c, f1()); break;
    case 0xEC: compare(c, c->x, rd(c, f2())); break;
    case 0xED: sbc(c, rd(c, f2())); break;
    case 0xEE: rmw<inc>(c, f2()); break;
    case 0xEF: rmw<isc>(c, f2()); break;

    case 0xF0: branch<OP, Run>(c, pc, f1); break;
    case 0xF1: sbc(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xF3: rmw<isc>(c, static_cast<uint16_t>(rd_zp_pointer(c, f1()) + c->y)); break;
    case 0xF4: f1(); break;
    case 0xF5: sbc(c, rd(c, static_cast<uint8_t>(f1() + c->x))); break;
    case 0xF6: rmw<inc>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0xF7: rmw<isc>(c, static_cast<uint8_t>(f1() + c->x)); break;
    case 0xF8: c->flag_d = 1; break;
    case 0xF9: sbc(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xFA: break;
    case 0xFB: rmw<isc>(c, static_cast<uint16_t>(f2() + c->y)); break;
    case 0xFC: rd(c, am_pre<OP, Run>(c, f1, f2)); break;
    case 0xFD: sbc(c, rd(c, am_pre<OP, Run>(c, f1, f2))); break;
    case 0xFE: rmw<inc>(c, static_cast<uint16_t>(f2() + c->x)); break;
    case 0xFF: rmw<isc>(c, static_cast<uint16_t>(f2() + c->x)); break;

    default:  // JAM: 02 12 22 32 42 52 62 72 92 B2 D2 F2
        c->next_pc = pc;
        return 1;
    }
    return 0;
}

// The entry of opcode OP in the table: the address of the next instruction, or -1 after a
// halting opcode. Returned in a register, it lets the next prestep start without waiting for
// the store of next_pc.
template <int OP, bool Run>
int execute_next(Cpu6502* c, uint16_t pc) {
    if (execute<OP, Run>(c, pc))
        return -1;
    return c->next_pc;
}

template <std::size_t... Op>
constexpr CpuExecuteTable make_execute_table(std::index_sequence<Op...>) {
    return CpuExecuteTable{{execute_next<Op, false>...}};
}

constexpr CpuExecuteTable EXECUTE = make_execute_table(std::make_index_sequence<256>{});

// A halting opcode in the run loop stays on itself and ends the run the way an access through a
// handler does: the loop's budget test sees it, with no test of its own after each instruction.
int run_halt(Cpu6502* c, uint16_t pc) {
    c->next_pc = pc;
    c->attention |= CPU_ATTN_HALT;
    c->run_end = c->cycle_count;
    return pc;
}

// The run loop's handlers: those of the branches and indexed reads work out their own operand.
template <int OP>
constexpr CpuExecuteFn run_handler() {
    if constexpr (OPCODES[OP].mnemonic[0] == 'J' && OPCODES[OP].mnemonic[1] == 'A')
        return run_halt;
    else if constexpr (PRESTEP.row[OP].kind == PRE_NONE)
        return execute_next<OP, false>;
    else
        return execute_next<OP, true>;
}

template <std::size_t... Op>
constexpr CpuExecuteTable make_run_table(std::index_sequence<Op...>) {
    return CpuExecuteTable{{run_handler<Op>()...}};
}

constexpr CpuExecuteTable RUN_EXECUTE = make_run_table(std::make_index_sequence<256>{});

// Per opcode for the run loop: the base cycles and the most the instruction can take.
struct RunRow {
    uint8_t cycles;
    uint8_t most;
};

struct RunTable {
    RunRow row[256];
};

constexpr RunTable make_run_rows() {
    RunTable t{};
    for (int op = 0; op < 256; op++) {
        const CpuPrestepRow pre = PRESTEP.row[op];
        const int penalty = pre.kind == PRE_BRANCH ? 2 : pre.kind == PRE_NONE ? 0 : 1;
        t.row[op] = RunRow{pre.cycles, static_cast<uint8_t>(pre.cycles + penalty)};
    }
    return t;
}

constexpr RunTable RUN_ROWS = make_run_rows();

// ---- The run loop's chains ------------------------------------------------------------------
// A chain executes its opcode and goes on to the next instruction itself, with a tail call to
// that opcode's chain, as long as the next instruction fits before the run's end with its most
// cycles and its opcode comes from fetch_page[] (or, in a page of traps, from read_page[] at an
// address that trap_bits leaves clear); an access through a handler or a halt pulls
// the end back, so the same test ends the chain. last_pc and next_pc are kept in the record as
// the chain goes, opcode is stored when it ends; the run loop takes over from there. The calls
// are tail calls in an optimized build; an unoptimized one, where they are not, ends each chain
// after CHAIN_DEPTH_UNOPTIMIZED instructions.
using CpuChainFn = void (*)(Cpu6502*, uint16_t, const uint8_t*);

struct ChainTable {
    CpuChainFn fn[256];
};

extern const ChainTable CHAIN;

#if !defined(__OPTIMIZE__)
constexpr uint32_t CHAIN_DEPTH_UNOPTIMIZED = 64;
#endif

// The page an instruction at pc is fetched from in a run: fetch_page[], or in a page that holds
// traps, read_page[] at an address that trap_bits leaves clear; null where the run must stop.
[[gnu::always_inline]] inline const uint8_t* run_fetch_page(const Cpu6502* c, uint32_t pc) {
    const uint8_t* page = c->fetch_page[pc >> 8];
    if (!page) [[unlikely]] {
        page = c->read_page[pc >> 8];
        if (page && (!c->trap_bits || (c->trap_bits[pc >> 3] >> (pc & 7) & 1)))
            page = nullptr;
    }
    return page;
}

// The nearer of the run's two ends, for its budget test.
[[gnu::always_inline]] inline void set_run_end(Cpu6502* c) {
    c->run_end = c->run_limit =
        static_cast<int>(c->run_line_end - c->run_hard_end) < 0 ? c->run_line_end : c->run_hard_end;
}

// Near one of the run's ends (or after an access pulled the end back): with only the line
// near, the instruction goes on in the chain until one has reached the line (it may end past
// it); then line_check deals with the line's end and the chain goes on. Anything else ends the
// chain, and the run loop sorts it out.
[[gnu::noinline]] void chain_near_end(Cpu6502* c, uint16_t next, const uint8_t* page, uint8_t last_op) {
    while (!c->attention) {
        const uint8_t op = page[next & 0xFF];
        const RunRow row = RUN_ROWS.row[op];
        const uint32_t now = c->cycle_count;
        if (static_cast<int>(c->run_line_end - now) <= 0) {
            if (!c->line_check) break;
            const int line = c->line_check(c);
            if (line < 0) break;
            c->run_line_end = c->cycle_count + static_cast<uint32_t>(line);
            set_run_end(c);
            continue;
        }
        if (static_cast<int>(c->run_hard_end - now) <= row.most) break;
        c->cycle_count = now + row.cycles;
        return CHAIN.fn[op](c, next, page);
    }
    c->opcode = last_op;
}

// After opcode OP: the next instruction's chain, or the end of the chain.
template <int OP>
[[gnu::always_inline]] inline void chain_next(Cpu6502* c) {
    const uint16_t next = c->next_pc;
    const uint8_t* next_page = run_fetch_page(c, next);
#if !defined(__OPTIMIZE__)
    // Without optimization the calls are no tail calls: a chain that has grown deep hands back to
    // the run loop, so that the stack stays shallow.
    if (++c->chain_depth > CHAIN_DEPTH_UNOPTIMIZED) next_page = nullptr;
#endif
    if (next_page) [[likely]] {
        const uint8_t op = next_page[next & 0xFF];
        const RunRow row = RUN_ROWS.row[op];
        const uint32_t now = c->cycle_count;
        if (static_cast<int>(c->run_end - now) > row.most) [[likely]] {
            c->cycle_count = now + row.cycles;
            return CHAIN.fn[op](c, next, next_page);
        }
        // Only the line near, and not reached yet: the instruction runs whatever its cycles.
        if (!c->attention && static_cast<int>(c->run_line_end - now) > 0 &&
            static_cast<int>(c->run_hard_end - now) > row.most) {
            c->cycle_count = now + row.cycles;
            return CHAIN.fn[op](c, next, next_page);
        }
        return chain_near_end(c, next, next_page, OP);
    }
    c->opcode = OP;
}

constexpr bool is_halt(int op) { return OPCODES[op].mnemonic[0] == 'J' && OPCODES[op].mnemonic[1] == 'A'; }

// The chain of an opcode whose operand runs into the next page: read through the page table.
// Kept apart, so that the common chain makes no call of its own when its instruction has no
// access but to its operand.
template <int OP>
[[gnu::noinline]] void chain_across(Cpu6502* c, uint16_t pc) {
    execute<OP, PRESTEP.row[OP].kind != PRE_NONE>(c, pc);
    return chain_next<OP>(c);
}

// `page` is the page of plain memory the opcode came from: the operand is read from it when it
// lies in the same page.
template <int OP>
void chain(Cpu6502* c, uint16_t pc, const uint8_t* page) {
    c->last_pc = pc;
    constexpr bool RUN = PRESTEP.row[OP].kind != PRE_NONE;
    constexpr int LENGTH = addr_mode_length(OPCODES[OP].mode);
    if constexpr (is_halt(OP)) {
        run_halt(c, pc);
    } else if constexpr (LENGTH == 1) {
        execute<OP, RUN>(c, pc);
    } else {
        if ((pc & 0xFF) > 0x100 - LENGTH) [[unlikely]]
            return chain_across<OP>(c, pc);
        execute<OP, RUN, true>(c, pc, page + (pc & 0xFF));
    }
    return chain_next<OP>(c);
}

template <std::size_t... Op>
constexpr ChainTable make_chain_table(std::index_sequence<Op...>) {
    return ChainTable{{chain<Op>...}};
}

const ChainTable CHAIN = make_chain_table(std::make_index_sequence<256>{});

int exec_general(Cpu6502* c) {
    if (c->pending_int)
        interrupt_entry(c);
    c->last_pc = c->pc;
    return EXECUTE.fn[c->opcode](c, c->pc);
}

}  // namespace

const CpuPrestepTable CPU_PRESTEP = PRESTEP;
const CpuExecuteTable CPU_EXECUTE = EXECUTE;

int cpu_prestep_full(Cpu6502* cpu, int check_breakpoints, char* report) {
    return prestep_full(cpu, check_breakpoints, report);
}

int cpu_prepare_operand(Cpu6502* cpu, uint8_t kind, uint8_t op, uint16_t pc, int cycles) {
    if (kind == PRE_BRANCH)
        return prepare_branch(cpu, op, pc, cycles);
    if (kind == PRE_IFLAG)
        return prepare_iflag(cpu, pc, cycles);
    return prepare_indexed(cpu, kind, pc, cycles);
}

int cpu_exec_general(Cpu6502* c) { return exec_general(c); }

// The instructions that fit in the budget with their most cycles run through RUN_EXECUTE, with
// no preparation; near the end of the budget the instruction is prepared exactly, as by the
// prestep, and run or left prepared. pc, last_pc and opcode are stored when the run ends: nothing
// reads them during a run.
int cpu_run(Cpu6502* c, int budget, int line) {
    const uint32_t start = c->cycle_count;
    // The two ends live in the record: a chain moves the line's on (see chain_near_end).
    c->run_line_end = start + static_cast<uint32_t>(line);
    c->run_hard_end = start + static_cast<uint32_t>(budget);
    uint32_t pc = c->next_pc;   // below $10000: its page is one shift
    uint16_t last_pc = c->last_pc;
    uint8_t last_op = c->opcode;
    int how;
    c->attention = 0;
    // The inner loop runs to the nearer of the two ends or to an access through a handler; after
    // one, run_check may let the run go on with a new budget.
    for (;;) {
        set_run_end(c);
        for (;;) {
            const uint8_t* page = run_fetch_page(c, pc);
            if (!page) [[unlikely]] {
                if (c->attention)
                    how = c->attention & CPU_ATTN_HALT ? CPU_RUN_HALTED : CPU_RUN_ATTENTION;
                else
                    how = CPU_RUN_STOPPED;
                break;
            }
            const uint8_t op = page[pc & 0xFF];
            const RunRow row = RUN_ROWS.row[op];
            const uint32_t now = c->cycle_count;
            const int left = static_cast<int>(c->run_end - now);
            int next;
            if (left > row.most) [[likely]] {
                c->cycle_count = now + row.cycles;
                c->chain_depth = 0;
                CHAIN.fn[op](c, static_cast<uint16_t>(pc), page);
                last_pc = c->last_pc;
                last_op = c->opcode;
                pc = c->next_pc;
                continue;
            } else {
                // An access through a handler (or a halt) has pulled the end back to its cycle.
                if (c->attention) {
                    how = c->attention & CPU_ATTN_HALT ? CPU_RUN_HALTED : CPU_RUN_ATTENTION;
                    break;
                }
                if (static_cast<int>(c->run_line_end - now) <= 0) {
                    how = CPU_RUN_LINE;
                    break;
                }
                const int room = static_cast<int>(c->run_hard_end - now);
                if (room > row.most) {
                    // Only the line is near: the instruction runs whatever its cycles.
                    c->cycle_count = now + row.cycles;
                    next = RUN_EXECUTE.fn[op](c, static_cast<uint16_t>(pc));
                } else {
                    c->pc = static_cast<uint16_t>(pc);
                    c->opcode = op;
                    c->pending_int = INT_NONE;
                    prepare_operand(c, PRESTEP.row[op], op, static_cast<uint16_t>(pc), row.cycles);
                    if (c->inst_cycles >= room) {
                        c->last_pc = last_pc;
                        return CPU_RUN_PREPARED;
                    }
                    c->cycle_count = now + static_cast<uint32_t>(c->inst_cycles);
                    next = EXECUTE.fn[op](c, static_cast<uint16_t>(pc));
                    if (next < 0) {
                        last_pc = static_cast<uint16_t>(pc);
                        last_op = op;
                        how = CPU_RUN_HALTED;
                        break;
                    }
                }
            }
            last_pc = static_cast<uint16_t>(pc);
            last_op = op;
            pc = static_cast<uint32_t>(next);
        }
        if (how == CPU_RUN_LINE) {
            if (!c->line_check) break;
            const int next_line = c->line_check(c);
            if (next_line < 0) break;
            // The line is done; the budget's end stays where it was.
            c->run_line_end = c->cycle_count + static_cast<uint32_t>(next_line);
            continue;
        }
        if (how != CPU_RUN_ATTENTION || !c->run_check) break;
        const int more = c->run_check(c);
        if (more < 0) break;
        c->attention = 0;
        c->run_hard_end = c->cycle_count + static_cast<uint32_t>(more);
    }
    // Every instruction takes cycles: none ran when the count has not moved.
    if (c->cycle_count != start) {
        c->pc = c->last_pc = last_pc;
        c->opcode = last_op;
        c->pending_int = INT_NONE;
    }
    return how;
}

// The general paths do everything the frame loop's inline ones do, and more: the monitor and
// the tests step through them.
int cpu_prestep(Cpu6502* cpu, int check_breakpoints, char* report) {
    return prestep_full(cpu, check_breakpoints, report);
}

int cpu_exec(Cpu6502* c) {
    c->cycle_count += static_cast<uint32_t>(c->inst_cycles);
    return exec_general(c) < 0;
}

void cpu_write_other(Cpu6502* cpu, uint16_t addr, uint8_t value) {
    if (uint8_t* page = cpu->marked_page[addr >> 8]) {
        page[addr & 0xFF] = value;
        cpu_count_marked(cpu, addr);
        return;
    }
    cpu->attn_before = cpu->attention;
    cpu->attention |= CPU_ATTN_BUS;
    cpu->run_end = cpu->cycle_count;
    cpu->write(cpu, addr, value);
}

uint8_t cpu_status(const Cpu6502* cpu) { return status_byte(cpu, 1); }

void cpu_set_status(Cpu6502* cpu, uint8_t p) {
    set_flags(cpu, p);
    cpu->flag_b = (p >> 4) & 1;
}

void cpu_clear_pages(Cpu6502* cpu) {
    for (int i = 0; i < 256; i++) {
        cpu->read_page[i] = nullptr;
        cpu->write_page[i] = nullptr;
        cpu->marked_page[i] = nullptr;
        cpu->fetch_page[i] = nullptr;
    }
    cpu->run_check = nullptr;
    cpu->line_check = nullptr;
    cpu->trap_bits = nullptr;
    cpu->rmw_read = 0;
}

void cpu_bind(Cpu6502* cpu, Machine* machine) {
    cpu->machine = machine;
    cpu_clear_pages(cpu);
    for (uint8_t& mark : cpu->write_marks) mark = 0;
    cpu->attention = cpu->attn_before = 0;
    cpu->run_end = cpu->run_limit = cpu->run_line_end = cpu->run_hard_end = 0;
    cpu->chain_depth = 0;
}

void cpu_reset(Cpu6502* cpu) {
    cpu->a = cpu->x = cpu->y = 0;
    cpu->sp = 0xFF;
    cpu->flag_c = cpu->flag_d = cpu->flag_b = cpu->flag_v = cpu->flag_n = 0;
    cpu->flag_z = 1;
    cpu->flag_i = 1;  // the reset sequence masks IRQs, as on the chip
    cpu->next_pc = rd_vector(cpu, VEC_RESET);
    cpu->last_pc = 0;
    cpu->nmi_line = 0;
    cpu->irq_lines = 0;
    cpu->irq_poll_set = 0;
    cpu->nmi_hold = 0;
}

