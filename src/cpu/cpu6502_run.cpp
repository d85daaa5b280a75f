// The run loop: cpu_run() with the registers in locals, one switch case per opcode.
//
// Each case is the prestep and the execution of its opcode in one. The registers, the flags,
// the address being fetched from and the cycle budget live in a Run record local to cpu_run,
// which the compiler keeps in host registers: stores to emulated memory cannot alias them, as
// they alias the Cpu6502 record. The record is brought up to date before every handler call
// (the handlers see what cpu_exec would show them) and at the end of the run, and read back
// after each handler call. The opcode handlers of cpu6502.cpp stay the reference: the vector
// tests, the functional test and the frame run's comparison with stepping hold the two equal.
#include "cpu/cpu6502.h"
#include "cpu/cpu6502_tables.h"

namespace {

// BRK loads its new address from here and from $FFFF, the byte after it.
constexpr uint16_t VEC_IRQ = 0xFFFE;

// The flags I, D and B change seldom and stay in the record; the others live here.
struct Run {
    Cpu6502* c;
    int budget;       // cycles left; an instruction runs only while its cycles are below it
    uint32_t end;     // the cycle count at which the budget would be spent: cycle_count is
                      // end - budget, the instruction being executed charged
    int inst;         // cycles of the instruction being executed
    // Stays put while npc moves on through the operand, so the penalty opcodes address their
    // operand from it and prepared() can go back to it.
    uint16_t pc;      // address of the instruction being executed
    uint16_t npc;     // next byte to fetch; at the instruction's end, the next instruction
    // Reaches the record through prepared(), for the later execution of a penalty opcode whose
    // operand has already been read.
    uint16_t ea;      // effective address or branch target of a penalty opcode
    uint8_t op;
    uint8_t a, x, y, sp;
    uint8_t fc, fv;
    // Holds a whole result byte, so its lower bits are leftovers and must be masked or shifted
    // away before use.
    uint8_t n;        // bit 7 is the N flag
    // Kept apart from n because BIT, decimal ADC and ARR take N and Z from different values; one
    // shared result byte could not express both.
    uint8_t z;        // the Z flag is set while this is 0

    // Deriving the count from budget leaves one variable to update per instruction. With
    // cycle_count 1000 and budget 50, end is 1050; after a 4-cycle instruction budget is 46 and
    // the result 1004. The unsigned subtraction stays right when the counter wraps.
    [[gnu::always_inline]] uint32_t cycles() const { return end - static_cast<uint32_t>(budget); }

    // ---- The record ---------------------------------------------------------------------

    [[gnu::always_inline]] void load() {
        // Everything held in locals is replaced here, so the record must be current before each
        // later call: rd() and wr() save first, then call the handler, then load.
        a = c->a;
        x = c->x;
        y = c->y;
        sp = c->sp;
        fc = c->flag_c;
        fv = c->flag_v;
        // The flag must be 0 or 1; the shift puts it where a result byte has its sign.
        n = static_cast<uint8_t>(c->flag_n << 7);
        // Inverted on purpose: any nonzero value stands for a clear Z flag.
        z = c->flag_z ? 0 : 1;
        // The budget itself is not reloaded. If a handler moves cycle_count, end moves with it and
        // the run keeps the same number of cycles left.
        end = c->cycle_count + static_cast<uint32_t>(budget);
        npc = c->next_pc;
    }

    // I, D and B are missing here because the operations change them directly in the record.
    [[gnu::always_inline]] void save_registers() {
        c->a = a;
        c->x = x;
        c->y = y;
        c->sp = sp;
        c->flag_c = fc;
        c->flag_v = fv;
        c->flag_n = n >> 7;
        c->flag_z = z == 0;
        // For an opcode already charged this includes its own cycles, just as cpu_exec_inline()
        // adds inst_cycles before it executes.
        c->cycle_count = cycles();
        c->next_pc = npc;
    }

    // What the record holds while the instruction executes, and after it (the handlers look
    // at the registers and the cycle count only).
    [[gnu::always_inline]] void save_executing() {
        save_registers();
        c->pc = pc;
        // The run takes no interrupts, so an entry recorded by an earlier prestep must not be left
        // showing.
        c->pending_int = INT_NONE;
    }

    // The instruction at pc is left prepared, as by cpu_prestep().
    [[gnu::always_inline]] int prepared() {
        // In a penalty opcode npc has already moved past the opcode byte. It must return to pc,
        // because cpu_exec_inline() takes its plain path only when next_pc and pc agree.
        npc = pc;
        // The refused spend() left the budget alone, so the saved cycle_count does not contain
        // this instruction; executing it later adds inst_cycles.
        save_registers();
        c->pc = pc;
        c->opcode = op;
        // For a penalty opcode this already contains the extra cycles for a page crossing or a
        // taken branch.
        c->inst_cycles = inst;
        c->ea = ea;
        c->pending_int = INT_NONE;
        return CPU_RUN_PREPARED;
    }

    // Charges the instruction's cycles when they fit in the budget.
    [[gnu::always_inline]] bool spend() {
        // The comparison is strict, so at least one cycle stays in the budget. With budget 10, two
        // 4-cycle instructions leave 2, and a 2-cycle one is then refused. A budget of zero or
        // less refuses the first instruction.
        if (inst >= budget) return false;
        budget -= inst;
        return true;
    }

    // ---- Memory -------------------------------------------------------------------------

    [[gnu::always_inline]] uint8_t rd(uint16_t addr) {
        const uint8_t* page = c->read_page[addr >> 8];
        if (page) [[likely]]
            return page[addr & 0xFF];
        // The handler sees the record, not the locals, so registers, flags and cycle count must be
        // written out before the call.
        save_executing();
        // Noted before the call, but acted on by cpu_run() after the whole instruction has
        // finished.
        c->attention |= CPU_ATTN_BUS;
        const uint8_t v = c->read(c, addr);
        // The handler may have changed the record; going on with the old locals would lose that at
        // the next save.
        load();
        return v;
    }

    [[gnu::always_inline]] void wr(uint16_t addr, uint8_t v) {
        uint8_t* page = c->write_page[addr >> 8];
        if (page) [[likely]] {
            page[addr & 0xFF] = v;
            // Plain stores bypass the handler, so a write to a marked page has to be counted here.
            cpu_count_marked(c, addr);
            return;
        }
        save_executing();
        c->attention |= CPU_ATTN_BUS;
        c->write(c, addr, v);
        // As after a read, the handler's changes to the record must replace the locals.
        load();
    }

    // A 16-bit word, high byte read first.
    [[gnu::always_inline]] uint16_t rd_word(uint16_t lo_addr, uint16_t hi_addr) {
        // The order shows when both bytes come through a handler: the access to the high address
        // happens first.
        const uint8_t hi = rd(hi_addr);
        const uint8_t lo = rd(lo_addr);
        return static_cast<uint16_t>(hi << 8 | lo);
    }

    // A zero-page pointer: the high byte comes from the next zero-page byte ($FF wraps to $00).
    [[gnu::always_inline]] uint16_t rd_zp_pointer(uint8_t zp) {
        return rd_word(zp, static_cast<uint8_t>(zp + 1));
    }

    [[gnu::always_inline]] void push(uint8_t v) {
        // The write comes before the decrement, so a handler sees sp still pointing at the slot
        // being written. As an 8-bit value sp wraps from $00 to $FF and the stack stays in page 1.
        wr(static_cast<uint16_t>(0x100 | sp), v);
        sp--;
    }

    [[gnu::always_inline]] uint8_t pull() {
        // sp points at the next free slot, so it has to step up before the read; $FF wraps to $00.
        sp++;
        return rd(static_cast<uint16_t>(0x100 | sp));
    }

    // ---- Addressing (npc at the first operand byte) -------------------------------------

    [[gnu::always_inline]] uint8_t fetch() { return rd(npc++); }

    [[gnu::always_inline]] uint16_t fetch_word() {
        // Both bytes are read before npc moves, so a handler called for either finds next_pc at
        // the first operand byte. The cast wraps an operand that starts at $FFFF.
        const uint16_t v = rd_word(npc, static_cast<uint16_t>(npc + 1));
        npc = static_cast<uint16_t>(npc + 2);
        return v;
    }

    [[gnu::always_inline]] uint16_t zp() { return fetch(); }
    // The cast keeps the sum in page zero: operand $F0 with x = $20 gives $0010, not $0110.
    [[gnu::always_inline]] uint16_t zpx() { return static_cast<uint8_t>(fetch() + x); }
    [[gnu::always_inline]] uint16_t zpy() { return static_cast<uint8_t>(fetch() + y); }
    [[gnu::always_inline]] uint16_t abs() { return fetch_word(); }
    // Adds no cycle for a page crossing. It serves the stores and read-modify-write opcodes; reads
    // that pay for the crossing go through read_abs_indexed().
    [[gnu::always_inline]] uint16_t absx() { return static_cast<uint16_t>(fetch_word() + x); }
    [[gnu::always_inline]] uint16_t absy() { return static_cast<uint16_t>(fetch_word() + y); }
    // The index is added before the pointer is read and wraps in page zero: operand $FE with x = 3
    // takes the pointer from $01 and $02.
    [[gnu::always_inline]] uint16_t izx() { return rd_zp_pointer(static_cast<uint8_t>(fetch() + x)); }
    // Here the index is added after the pointer is read, with a carry into the high byte. Like
    // absx(), it charges nothing for a page crossing.
    [[gnu::always_inline]] uint16_t izy() { return static_cast<uint16_t>(rd_zp_pointer(fetch()) + y); }

    // Indexed reads that cost a cycle more across a page: the address first, then the cycles
    // are charged, then the read. False when the instruction does not fit in the budget.
    template <void (Run::*Op)(uint8_t)>
    [[gnu::always_inline]] bool read_abs_indexed(uint8_t index) {
        // These reads come before spend(), so a handler that serves them sees a cycle count
        // without this instruction.
        const uint16_t base = rd_word(static_cast<uint16_t>(pc + 1), static_cast<uint16_t>(pc + 2));
        ea = static_cast<uint16_t>(base + index);
        // The high bytes differ when the index crossed a page: base $12F0 plus $20 is $1310, the
        // XOR is $01E0 and one cycle is added.
        inst += (ea ^ base) >> 8 ? 1 : 0;
        // The data read must wait for this test. It may have side effects in a handler, and a
        // refused instruction is executed later from the prepared record, which would read the
        // address a second time.
        if (!spend()) return false;
        npc = static_cast<uint16_t>(pc + 3);
        (this->*Op)(rd(ea));
        return true;
    }

    // The counterpart of read_abs_indexed() for pointers in page zero. Op is a member that takes
    // the byte read, fixed at compile time so that it can be inlined into the opcode's case.
    template <void (Run::*Op)(uint8_t)>
    [[gnu::always_inline]] bool read_izy() {
        // The operand and both pointer bytes are read before the cycles are charged, because the
        // page crossing depends on the pointer's value.
        const uint16_t base = rd_zp_pointer(rd(static_cast<uint16_t>(pc + 1)));
        ea = static_cast<uint16_t>(base + y);
        inst += (ea ^ base) >> 8 ? 1 : 0;
        // On false the data byte has not been read and Op has not run, so the caller can return
        // prepared() with registers and flags untouched.
        if (!spend()) return false;
        npc = static_cast<uint16_t>(pc + 2);
        (this->*Op)(rd(ea));
        return true;
    }

    // A branch: one cycle more when taken, two when the target lies in another page.
    [[gnu::always_inline]] bool branch(bool taken) {
        // Offsets count from the instruction after the branch, and page crossings are judged
        // against that address too.
        const uint16_t after = static_cast<uint16_t>(pc + 2);
        // A branch not taken keeps this value, so one assignment to npc below serves both outcomes
        // and prepared() stores a valid target.
        ea = after;
        if (taken) {
            // The offset is signed and is read for a taken branch only. At pc $1000 the byte $FB
            // means -5: $1002 becomes $0FFD, in another page, which costs two extra cycles.
            const int8_t offset = static_cast<int8_t>(rd(static_cast<uint16_t>(pc + 1)));
            ea = static_cast<uint16_t>(after + offset);
            inst += (ea ^ after) >> 8 ? 2 : 1;
        }
        if (!spend()) return false;
        npc = ea;
        return true;
    }

    // ---- Operations ---------------------------------------------------------------------

    [[gnu::always_inline]] void set_nz(uint8_t v) { n = z = v; }
    [[gnu::always_inline]] void ld_a(uint8_t v) { set_nz(a = v); }
    [[gnu::always_inline]] void ld_x(uint8_t v) { set_nz(x = v); }
    [[gnu::always_inline]] void ld_y(uint8_t v) { set_nz(y = v); }
    [[gnu::always_inline]] void ld_ax(uint8_t v) { set_nz(a = x = v); }
    [[gnu::always_inline]] void ora(uint8_t v) { set_nz(a |= v); }
    [[gnu::always_inline]] void and_(uint8_t v) { set_nz(a &= v); }
    [[gnu::always_inline]] void eor(uint8_t v) { set_nz(a ^= v); }
    [[gnu::always_inline]] void nop_read(uint8_t) {}

    [[gnu::always_inline]] void compare(uint8_t reg, uint8_t v) {
        // Carry means that no borrow was needed, in an unsigned comparison. For $10 against $20 it
        // is 0, and the difference $F0 sets N. V is left alone, and decimal mode plays no part.
        fc = reg >= v;
        set_nz(static_cast<uint8_t>(reg - v));
    }
    [[gnu::always_inline]] void cmp(uint8_t v) { compare(a, v); }

    [[gnu::always_inline]] void bit(uint8_t v) {
        // Z comes from the masked value, N and V from the operand itself: a = $01 with operand $C0
        // sets all three.
        z = a & v;
        n = v;
        fv = (v >> 6) & 1;
    }

    [[gnu::always_inline]] void adc_decimal(unsigned v) {
        const unsigned av = a;
        const unsigned carry = fc;
        // Z follows the binary sum, not the corrected one: $99 + $01 leaves a = $00 with Z clear,
        // because the binary sum is $9A.
        z = static_cast<uint8_t>(av + v + carry);
        unsigned lo = (av & 0x0F) + (v & 0x0F) + carry;
        // Corrects the low digit and turns its overflow into a carry for the high one. For $19 +
        // $28 the digits sum to 17, which becomes $17, and the whole sum is $47.
        if (lo > 9) lo = ((lo + 6) & 0x0F) + 0x10;
        unsigned r = (av & 0xF0) + (v & 0xF0) + lo;
        // N and V come from the sum before the high digit is corrected.
        n = static_cast<uint8_t>(r);
        fv = ((~(av ^ v) & (av ^ r)) >> 7) & 1;
        // Corrects the high digit. $50 + $60 gives $B0 here, then $110: the carry is set and a
        // becomes $10.
        if (r >= 0xA0) r += 0x60;
        fc = r > 0xFF;
        a = static_cast<uint8_t>(r);
    }

    [[gnu::always_inline]] void adc(uint8_t v) {
        // D is read at each addition, since SED, CLD, PLP and RTI can change it during a run. RRA
        // comes through here too and so follows decimal mode.
        if (c->flag_d) [[unlikely]] {
            adc_decimal(v);
            return;
        }
        const unsigned av = a;
        const unsigned r = av + v + fc;
        // Overflow means that both operands have the same sign and the sum has the other: $7F +
        // $01 = $80 sets V. It must be worked out before the carry used in r is replaced.
        fv = ((~(av ^ v) & (av ^ r)) >> 7) & 1;
        fc = r > 0xFF;
        ld_a(static_cast<uint8_t>(r));
    }

    [[gnu::always_inline]] void sbc_decimal(int v) {
        const int av = a;
        const int borrow = 1 - fc;
        // Flags come from the binary difference; only A gets the decimal correction.
        const int r = av - v - borrow;
        // For a subtraction V needs operands of different signs and a result whose sign differs
        // from that of A.
        fv = (((av ^ v) & (av ^ r)) >> 7) & 1;
        fc = r >= 0;
        set_nz(static_cast<uint8_t>(r));
        int lo = (av & 0x0F) - (v & 0x0F) - borrow;
        // A borrow in the low digit is corrected and passed to the high one. For $20 - $01 with
        // carry set, lo goes from -1 to 9 - $10 = -7, and $20 - 7 is $19.
        if (lo < 0) lo = ((lo - 6) & 0x0F) - 0x10;
        int d = (av & 0xF0) - (v & 0xF0) + lo;
        // The high digit wraps the same way: $00 - $01 gives -7, then -$67, whose low byte is $99.
        if (d < 0) d -= 0x60;
        a = static_cast<uint8_t>(d);
    }

    [[gnu::always_inline]] void sbc(uint8_t v) {
        if (c->flag_d) [[unlikely]] {
            sbc_decimal(v);
            return;
        }
        const int av = a;
        // The carry is an inverted borrow: with fc = 0 one more is subtracted. The signed result
        // runs from -256 to 255, so its sign tells whether a borrow is left over.
        const int r = av - v - (1 - fc);
        fv = (((av ^ v) & (av ^ r)) >> 7) & 1;
        fc = r >= 0;
        ld_a(static_cast<uint8_t>(r));
    }

    [[gnu::always_inline]] uint8_t asl(uint8_t v) {
        // The bit shifted out must be taken before v is overwritten.
        fc = v >> 7;
        v = static_cast<uint8_t>(v << 1);
        set_nz(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t lsr(uint8_t v) {
        fc = v & 1;
        v >>= 1;
        set_nz(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t rol(uint8_t v) {
        // Uses the old carry, so r has to be formed before the next line replaces fc.
        const uint8_t r = static_cast<uint8_t>(v << 1 | fc);
        fc = v >> 7;
        set_nz(r);
        return r;
    }

    [[gnu::always_inline]] uint8_t ror(uint8_t v) {
        // The old carry enters at bit 7 before bit 0 replaces it: v = $01 with carry set gives $80
        // and leaves the carry set.
        const uint8_t r = static_cast<uint8_t>(v >> 1 | fc << 7);
        fc = v & 1;
        set_nz(r);
        return r;
    }

    [[gnu::always_inline]] uint8_t inc(uint8_t v) {
        // Wraps from $FF to $00, which sets Z; carry and V are not touched.
        set_nz(++v);
        return v;
    }

    [[gnu::always_inline]] uint8_t dec(uint8_t v) {
        set_nz(--v);
        return v;
    }

    // The combined read-modify-write opcodes: the shift or step, then the ALU operation.
    [[gnu::always_inline]] uint8_t slo(uint8_t v) {
        // The carry comes from the shift, while N and Z end up describing A. The shifted byte, not
        // A, is returned for the write back to memory.
        v = asl(v);
        ora(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t rla(uint8_t v) {
        v = rol(v);
        and_(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t sre(uint8_t v) {
        v = lsr(v);
        eor(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t rra(uint8_t v) {
        // The bit rotated out becomes the carry into the addition. With carry clear, v = $03 turns
        // into $01 with carry set, so a = $10 becomes $12.
        v = ror(v);
        adc(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t dcp(uint8_t v) {
        v--;
        // Sets the flags as CMP would against the decremented byte; A itself is unchanged.
        compare(a, v);
        return v;
    }

    [[gnu::always_inline]] uint8_t isc(uint8_t v) {
        v++;
        // Takes the incoming carry and the decimal flag into account, as a plain SBC does.
        sbc(v);
        return v;
    }

    // Op receives the old byte, sets flags (and A in the combined opcodes) and returns the byte to
    // store. The address is worked out once by the caller, so an indirect pointer is not read
    // again for the write.
    template <uint8_t (Run::*Op)(uint8_t)>
    [[gnu::always_inline]] void rmw(uint16_t addr) {
        // The read and Op are finished before wr() starts, so a write handler finds the new flags
        // and registers in the record.
        wr(addr, (this->*Op)(rd(addr)));
    }

    // ---- Immediate-only unofficial opcodes ----------------------------------------------

    [[gnu::always_inline]] void anc(uint8_t v) {
        and_(v);
        // Copies bit 7 of the result into the carry, so it has to follow the AND that sets n.
        fc = n >> 7;
    }

    [[gnu::always_inline]] void alr(uint8_t v) {
        const uint8_t t = a & v;
        fc = t & 1;
        // A zero enters at bit 7, so N ends up clear; the incoming carry is not used.
        ld_a(t >> 1);
    }

    // AND, then rotate right through the carry; in decimal mode the chip corrects each digit.
    [[gnu::always_inline]] void arr(uint8_t v) {
        const uint8_t t = a & v;
        uint8_t r = static_cast<uint8_t>(t >> 1 | fc << 7);
        // The old carry becomes bit 7 of the result, so N must be taken from it before fc is
        // replaced below.
        n = static_cast<uint8_t>(fc << 7);
        // Z is settled on the uncorrected result; the decimal corrections below leave it alone.
        z = r;
        // The rotation moved bit 6 of t to bit 5 of r, so t can stand in for the result's bit 5
        // once both are shifted.
        fv = ((r ^ t) >> 6) & 1;  // bit 6 XOR bit 5 of the result
        if (!c->flag_d) {
            fc = (r >> 6) & 1;
            a = r;
            return;
        }
        // Adds 6 within the low digit, with no carry into the high one. For t = $55 with carry
        // clear, r is $2A and becomes $20.
        if ((t & 0x0F) + (t & 0x01) > 0x05) r = static_cast<uint8_t>((r & 0xF0) | ((r + 0x06) & 0x0F));
        // The high digit is judged from t, not from r. With t = $55 the test sees $60, so $20
        // becomes $80 and the carry is set.
        if ((t & 0xF0) + (t & 0x10) > 0x50) {
            r = static_cast<uint8_t>(r + 0x60);
            fc = 1;
        } else {
            fc = 0;
        }
        a = r;
    }

    [[gnu::always_inline]] void axs(uint8_t v) {
        const uint8_t t = a & x;
        // Works like a comparison: the incoming carry is not subtracted and D and V play no part.
        // With a & x = $33 and v = $34 the carry is clear and x becomes $FF.
        fc = t >= v;
        ld_x(static_cast<uint8_t>(t - v));
    }

    // XAA and LAX # depend on analogue effects on the chip; these are this core's stand-ins,
    // the same as the opcode handlers'.
    [[gnu::always_inline]] void xaa(uint8_t v) {
        uint8_t r = x & v;
        // The result depends on the cycle count with this instruction charged. At counts whose low
        // three bits are 6 or 7, bits that are clear in x are filled in from the count.
        if ((cycles() & 7) > 5) r |= static_cast<uint8_t>(~x & cycles());
        ld_a(r);
    }

    [[gnu::always_inline]] void lax_imm(uint8_t v) { ld_ax(a & v); }

    [[gnu::always_inline]] void las(uint8_t v) {
        // The stack pointer takes part as an operand and is replaced too, along with A and X.
        const uint8_t r = v & sp;
        sp = r;
        ld_ax(r);
    }

    // ---- Unstable stores (AHX, SHX, SHY, TAS): the opcode handlers' stand-ins -------------

    [[gnu::always_inline]] void ahx(uint16_t addr) {
        uint8_t v = x;
        // The mask comes from the page of the operand byte, not of the target: at pc $0400 it is
        // $04 + 1 = $05. It applies when the low three bits of the cycle count are 3 to 7.
        if ((cycles() & 7) > 2) v &= static_cast<uint8_t>((static_cast<uint16_t>(pc + 1) >> 8) + 1);
        uint8_t r = a & v;
        // In the first 512 cycles of each 2048, bits of A that the mask removed come back where
        // the cycle count has a 1.
        if ((cycles() & 0x700) < 0x200) r |= static_cast<uint8_t>(~v & a & cycles());
        wr(addr, r);
    }

    [[gnu::always_inline]] void sh_store(uint16_t addr, uint8_t reg) {
        // Unlike ahx(), this masks with the high byte of the indexed target address plus one. For
        // a target in page $FF the cast gives 0, so a zero is stored.
        if ((cycles() & 7) > 2) reg &= static_cast<uint8_t>((addr >> 8) + 1);
        wr(addr, reg);
    }

    [[gnu::always_inline]] void tas(uint16_t addr) {
        // sp changes before the store, so a write handler already sees the new value. No flags are
        // affected.
        sp = a & x;
        wr(addr, static_cast<uint8_t>(sp & ((addr >> 8) + 1)));
    }

    // ---- Control flow -------------------------------------------------------------------

    [[gnu::always_inline]] uint8_t status(uint8_t b) const {
        // b and the stored flags must be 0 or 1, or they would spill into neighbouring bits. With
        // N and C set and b = 1 the byte is $B1.
        return static_cast<uint8_t>((n & 0x80) | fv << 6 | 0x20 | b << 4 | c->flag_d << 3 | c->flag_i << 2 | (z == 0) << 1 | fc);
    }

    // flag_b is left to the callers, which differ: RTI takes it from bit 4 of the pulled byte, PLP
    // sets it to 1.
    [[gnu::always_inline]] void set_flags(uint8_t p) {
        n = p;
        fv = (p >> 6) & 1;
        c->flag_d = (p >> 3) & 1;
        c->flag_i = (p >> 2) & 1;
        z = (p & 2) ? 0 : 1;
        fc = p & 1;
    }

    [[gnu::always_inline]] void brk() {
        // npc is one past the opcode here, so the byte after BRK is skipped on return: a BRK at
        // $0400 pushes $0402.
        const uint16_t ret = static_cast<uint16_t>(npc + 1);
        push(static_cast<uint8_t>(ret >> 8));
        push(static_cast<uint8_t>(ret));
        push(status(1));
        c->flag_i = 1;
        npc = rd_word(VEC_IRQ, VEC_IRQ + 1);
    }

    // As the chip does it: the low operand byte, the return address (the high operand byte's
    // address) pushed, then the high byte, so an operand inside the pushed slots is read as
    // pushed.
    [[gnu::always_inline]] void jsr() {
        const uint8_t lo = fetch();
        // Kept in a local because it is needed after the pushes. For a JSR at $0400 it is $0402,
        // the last byte of the instruction, and rts() adds the missing one.
        const uint16_t ret = npc;
        push(static_cast<uint8_t>(ret >> 8));
        push(static_cast<uint8_t>(ret));
        const uint8_t hi = rd(ret);
        npc = static_cast<uint16_t>(hi << 8 | lo);
    }

    [[gnu::always_inline]] void rts() {
        // The high byte was pushed first, so the low byte comes off first.
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        npc = static_cast<uint16_t>((hi << 8 | lo) + 1);
    }

    [[gnu::always_inline]] void rti() {
        const uint8_t p = pull();
        set_flags(p);
        c->flag_b = (p >> 4) & 1;
        const uint8_t lo = pull();
        const uint8_t hi = pull();
        // No increment here, unlike rts(): the pushed address is already that of the instruction
        // to resume.
        npc = static_cast<uint16_t>(hi << 8 | lo);
    }

    // JMP (abs): the pointer's high byte comes from the same page (the chip does not carry).
    [[gnu::always_inline]] void jmp_indirect() {
        const uint16_t ptr = fetch_word();
        // A pointer of $10FF takes its high byte from $1000, not $1100.
        const uint16_t hi_addr = static_cast<uint16_t>((ptr & 0xFF00) | ((ptr + 1) & 0x00FF));
        npc = rd_word(ptr, hi_addr);
    }
};

}  // namespace

// Keeps the machine state in r between instructions; each return path has to write it back, or the
// work since the last save is lost. Within an instruction the order is opcode fetch, charge,
// execution, then the attention test.
int cpu_run(Cpu6502* c, int budget) {
    Run r{};
    r.c = c;
    // Must be set, like c, before load(), which works out end from it.
    r.budget = budget;
    r.load();
    // Drops what earlier accesses left behind, which would otherwise end the run after its first
    // instruction.
    c->attention = 0;
    for (;;) {
        // Looked up by the page of the opcode byte alone; operand bytes go through rd() and may
        // lie in a page with no entry here.
        const uint8_t* page = c->fetch_page[r.npc >> 8];
        if (!page) {
            // Nothing of the instruction at npc has been charged or read, so the caller can handle
            // it from next_pc.
            r.save_registers();
            return CPU_RUN_STOPPED;
        }
        r.pc = r.npc;
        r.op = page[r.pc & 0xFF];
        // A nonzero kind must go with a case that calls spend() itself, and kind 0 with one that
        // does not. A mismatch would leave the cycles uncharged or charge them twice.
        const CpuPrestepRow row = CPU_PRESTEP.row[r.op];
        r.inst = row.cycles;
        // The cycles of an opcode without a page or branch penalty are known now; the others'
        // cases work them out and charge them.
        if (row.kind == 0 && !r.spend()) return r.prepared();
        // The addressing helpers expect npc at the first operand byte; opcodes without an operand
        // are complete with this step.
        r.npc = static_cast<uint16_t>(r.pc + 1);

        switch (r.op) {
        case 0x00: r.brk(); break;
        case 0x01: r.ora(r.rd(r.izx())); break;
        case 0x03: r.rmw<&Run::slo>(r.izx()); break;
        // A NOP with a zero-page operand: the byte is fetched to step over it, and the address it
        // names is not read.
        case 0x04: r.fetch(); break;
        case 0x05: r.ora(r.rd(r.zp())); break;
        case 0x06: r.rmw<&Run::asl>(r.zp()); break;
        case 0x07: r.rmw<&Run::slo>(r.zp()); break;
        case 0x08: r.push(r.status(1)); break;
        case 0x09: r.ora(r.fetch()); break;
        case 0x0A: r.a = r.asl(r.a); break;
        case 0x0B: r.anc(r.fetch()); break;
        // The value is dropped, but the read is made, so it can still reach a handler.
        case 0x0C: r.rd(r.abs()); break;
        case 0x0D: r.ora(r.rd(r.abs())); break;
        case 0x0E: r.rmw<&Run::asl>(r.abs()); break;
        case 0x0F: r.rmw<&Run::slo>(r.abs()); break;

        // A false return means that the cycles did not fit; nothing has been committed, and the
        // instruction is handed back prepared.
        case 0x10: if (!r.branch(!(r.n & 0x80))) return r.prepared(); break;
        case 0x11: if (!r.read_izy<&Run::ora>()) return r.prepared(); break;
        case 0x13: r.rmw<&Run::slo>(r.izy()); break;
        case 0x14: r.fetch(); break;
        case 0x15: r.ora(r.rd(r.zpx())); break;
        case 0x16: r.rmw<&Run::asl>(r.zpx()); break;
        case 0x17: r.rmw<&Run::slo>(r.zpx()); break;
        case 0x18: r.fc = 0; break;
        case 0x19: if (!r.read_abs_indexed<&Run::ora>(r.y)) return r.prepared(); break;
        case 0x1A: break;
        case 0x1B: r.rmw<&Run::slo>(r.absy()); break;
        // nop_read() discards the byte, but the indexed read and its page-crossing cycle remain.
        case 0x1C: if (!r.read_abs_indexed<&Run::nop_read>(r.x)) return r.prepared(); break;
        case 0x1D: if (!r.read_abs_indexed<&Run::ora>(r.x)) return r.prepared(); break;
        case 0x1E: r.rmw<&Run::asl>(r.absx()); break;
        case 0x1F: r.rmw<&Run::slo>(r.absx()); break;

        case 0x20: r.jsr(); break;
        case 0x21: r.and_(r.rd(r.izx())); break;
        case 0x23: r.rmw<&Run::rla>(r.izx()); break;
        case 0x24: r.bit(r.rd(r.zp())); break;
        case 0x25: r.and_(r.rd(r.zp())); break;
        case 0x26: r.rmw<&Run::rol>(r.zp()); break;
        case 0x27: r.rmw<&Run::rla>(r.zp()); break;
        // The pull comes first, as it may go through a handler that reloads the locals; the flags
        // are then set from the byte.
        case 0x28: r.set_flags(r.pull()); c->flag_b = 1; break;
        case 0x29: r.and_(r.fetch()); break;
        case 0x2A: r.a = r.rol(r.a); break;
        case 0x2B: r.anc(r.fetch()); break;
        case 0x2C: r.bit(r.rd(r.abs())); break;
        case 0x2D: r.and_(r.rd(r.abs())); break;
        case 0x2E: r.rmw<&Run::rol>(r.abs()); break;
        case 0x2F: r.rmw<&Run::rla>(r.abs()); break;

        case 0x30: if (!r.branch(r.n & 0x80)) return r.prepared(); break;
        case 0x31: if (!r.read_izy<&Run::and_>()) return r.prepared(); break;
        case 0x33: r.rmw<&Run::rla>(r.izy()); break;
        case 0x34: r.fetch(); break;
        case 0x35: r.and_(r.rd(r.zpx())); break;
        case 0x36: r.rmw<&Run::rol>(r.zpx()); break;
        case 0x37: r.rmw<&Run::rla>(r.zpx()); break;
        case 0x38: r.fc = 1; break;
        case 0x39: if (!r.read_abs_indexed<&Run::and_>(r.y)) return r.prepared(); break;
        case 0x3A: break;
        case 0x3B: r.rmw<&Run::rla>(r.absy()); break;
        case 0x3C: if (!r.read_abs_indexed<&Run::nop_read>(r.x)) return r.prepared(); break;
        case 0x3D: if (!r.read_abs_indexed<&Run::and_>(r.x)) return r.prepared(); break;
        case 0x3E: r.rmw<&Run::rol>(r.absx()); break;
        case 0x3F: r.rmw<&Run::rla>(r.absx()); break;

        case 0x40: r.rti(); break;
        case 0x41: r.eor(r.rd(r.izx())); break;
        case 0x43: r.rmw<&Run::sre>(r.izx()); break;
        case 0x44: r.fetch(); break;
        case 0x45: r.eor(r.rd(r.zp())); break;
        case 0x46: r.rmw<&Run::lsr>(r.zp()); break;
        case 0x47: r.rmw<&Run::sre>(r.zp()); break;
        case 0x48: r.push(r.a); break;
        case 0x49: r.eor(r.fetch()); break;
        case 0x4A: r.a = r.lsr(r.a); break;
        case 0x4B: r.alr(r.fetch()); break;
        case 0x4C: r.npc = r.fetch_word(); break;
        case 0x4D: r.eor(r.rd(r.abs())); break;
        case 0x4E: r.rmw<&Run::lsr>(r.abs()); break;
        case 0x4F: r.rmw<&Run::sre>(r.abs()); break;

        case 0x50: if (!r.branch(!r.fv)) return r.prepared(); break;
        case 0x51: if (!r.read_izy<&Run::eor>()) return r.prepared(); break;
        case 0x53: r.rmw<&Run::sre>(r.izy()); break;
        case 0x54: r.fetch(); break;
        case 0x55: r.eor(r.rd(r.zpx())); break;
        case 0x56: r.rmw<&Run::lsr>(r.zpx()); break;
        case 0x57: r.rmw<&Run::sre>(r.zpx()); break;
        // Changes the record directly and takes effect on no interrupt here, since the run makes
        // no interrupt decision between instructions.
        case 0x58: c->flag_i = 0; break;
        case 0x59: if (!r.read_abs_indexed<&Run::eor>(r.y)) return r.prepared(); break;
        case 0x5A: break;
        case 0x5B: r.rmw<&Run::sre>(r.absy()); break;
        case 0x5C: if (!r.read_abs_indexed<&Run::nop_read>(r.x)) return r.prepared(); break;
        case 0x5D: if (!r.read_abs_indexed<&Run::eor>(r.x)) return r.prepared(); break;
        case 0x5E: r.rmw<&Run::lsr>(r.absx()); break;
        case 0x5F: r.rmw<&Run::sre>(r.absx()); break;

        case 0x60: r.rts(); break;
        case 0x61: r.adc(r.rd(r.izx())); break;
        case 0x63: r.rmw<&Run::rra>(r.izx()); break;
        case 0x64: r.fetch(); break;
        case 0x65: r.adc(r.rd(r.zp())); break;
        case 0x66: r.rmw<&Run::ror>(r.zp()); break;
        case 0x67: r.rmw<&Run::rra>(r.zp()); break;
        case 0x68: r.ld_a(r.pull()); break;
        case 0x69: r.adc(r.fetch()); break;
        case 0x6A: r.a = r.ror(r.a); break;
        case 0x6B: r.arr(r.fetch()); break;
        case 0x6C: r.jmp_indirect(); break;
        case 0x6D: r.adc(r.rd(r.abs())); break;
        case 0x6E: r.rmw<&Run::ror>(r.abs()); break;
        case 0x6F: r.rmw<&Run::rra>(r.abs()); break;

        case 0x70: if (!r.branch(r.fv)) return r.prepared(); break;
        case 0x71: if (!r.read_izy<&Run::adc>()) return r.prepared(); break;
        case 0x73: r.rmw<&Run::rra>(r.izy()); break;
        case 0x74: r.fetch(); break;
        case 0x75: r.adc(r.rd(r.zpx())); break;
        case 0x76: r.rmw<&Run::ror>(r.zpx()); break;
        case 0x77: r.rmw<&Run::rra>(r.zpx()); break;
        case 0x78: c->flag_i = 1; break;
        case 0x79: if (!r.read_abs_indexed<&Run::adc>(r.y)) return r.prepared(); break;
        case 0x7A: break;
        case 0x7B: r.rmw<&Run::rra>(r.absy()); break;
        case 0x7C: if (!r.read_abs_indexed<&Run::nop_read>(r.x)) return r.prepared(); break;
        case 0x7D: if (!r.read_abs_indexed<&Run::adc>(r.x)) return r.prepared(); break;
        case 0x7E: r.rmw<&Run::ror>(r.absx()); break;
        case 0x7F: r.rmw<&Run::rra>(r.absx()); break;

        case 0x80: r.fetch(); break;
        case 0x81: r.wr(r.izx(), r.a); break;
        case 0x82: r.fetch(); break;
        // Stores the AND of both registers without touching either of them or the flags.
        case 0x83: r.wr(r.izx(), r.a & r.x); break;
        case 0x84: r.wr(r.zp(), r.y); break;
        case 0x85: r.wr(r.zp(), r.a); break;
        case 0x86: r.wr(r.zp(), r.x); break;
        case 0x87: r.wr(r.zp(), r.a & r.x); break;
        case 0x88: r.set_nz(--r.y); break;
        case 0x89: r.fetch(); break;
        case 0x8A: r.ld_a(r.x); break;
        case 0x8B: r.xaa(r.fetch()); break;
        case 0x8C: r.wr(r.abs(), r.y); break;
        case 0x8D: r.wr(r.abs(), r.a); break;
        case 0x8E: r.wr(r.abs(), r.x); break;
        case 0x8F: r.wr(r.abs(), r.a & r.x); break;

        case 0x90: if (!r.branch(!r.fc)) return r.prepared(); break;
        case 0x91: r.wr(r.izy(), r.a); break;
        case 0x93: r.ahx(r.izy()); break;
        case 0x94: r.wr(r.zpx(), r.y); break;
        case 0x95: r.wr(r.zpx(), r.a); break;
        case 0x96: r.wr(r.zpy(), r.x); break;
        case 0x97: r.wr(r.zpy(), r.a & r.x); break;
        case 0x98: r.ld_a(r.y); break;
        case 0x99: r.wr(r.absy(), r.a); break;
        // Sets no flags, while the opposite transfer at $BA sets N and Z.
        case 0x9A: r.sp = r.x; break;
        case 0x9B: r.tas(r.absy()); break;
        // Indexed by x and storing y; $9E is the mirror image, indexed by y and storing x.
        case 0x9C: r.sh_store(r.absx(), r.y); break;
        case 0x9D: r.wr(r.absx(), r.a); break;
        case 0x9E: r.sh_store(r.absy(), r.x); break;
        case 0x9F: r.ahx(r.absy()); break;

        case 0xA0: r.ld_y(r.fetch()); break;
        case 0xA1: r.ld_a(r.rd(r.izx())); break;
        case 0xA2: r.ld_x(r.fetch()); break;
        case 0xA3: r.ld_ax(r.rd(r.izx())); break;
        case 0xA4: r.ld_y(r.rd(r.zp())); break;
        case 0xA5: r.ld_a(r.rd(r.zp())); break;
        case 0xA6: r.ld_x(r.rd(r.zp())); break;
        case 0xA7: r.ld_ax(r.rd(r.zp())); break;
        case 0xA8: r.ld_y(r.a); break;
        case 0xA9: r.ld_a(r.fetch()); break;
        case 0xAA: r.ld_x(r.a); break;
        case 0xAB: r.lax_imm(r.fetch()); break;
        case 0xAC: r.ld_y(r.rd(r.abs())); break;
        case 0xAD: r.ld_a(r.rd(r.abs())); break;
        case 0xAE: r.ld_x(r.rd(r.abs())); break;
        case 0xAF: r.ld_ax(r.rd(r.abs())); break;

        case 0xB0: if (!r.branch(r.fc)) return r.prepared(); break;
        case 0xB1: if (!r.read_izy<&Run::ld_a>()) return r.prepared(); break;
        case 0xB3: if (!r.read_izy<&Run::ld_ax>()) return r.prepared(); break;
        case 0xB4: r.ld_y(r.rd(r.zpx())); break;
        case 0xB5: r.ld_a(r.rd(r.zpx())); break;
        case 0xB6: r.ld_x(r.rd(r.zpy())); break;
        case 0xB7: r.ld_ax(r.rd(r.zpy())); break;
        case 0xB8: r.fv = 0; break;
        case 0xB9: if (!r.read_abs_indexed<&Run::ld_a>(r.y)) return r.prepared(); break;
        case 0xBA: r.ld_x(r.sp); break;
        case 0xBB: if (!r.read_abs_indexed<&Run::las>(r.y)) return r.prepared(); break;
        case 0xBC: if (!r.read_abs_indexed<&Run::ld_y>(r.x)) return r.prepared(); break;
        case 0xBD: if (!r.read_abs_indexed<&Run::ld_a>(r.x)) return r.prepared(); break;
        case 0xBE: if (!r.read_abs_indexed<&Run::ld_x>(r.y)) return r.prepared(); break;
        case 0xBF: if (!r.read_abs_indexed<&Run::ld_ax>(r.y)) return r.prepared(); break;

        case 0xC0: r.compare(r.y, r.fetch()); break;
        case 0xC1: r.cmp(r.rd(r.izx())); break;
        case 0xC2: r.fetch(); break;
        case 0xC3: r.rmw<&Run::dcp>(r.izx()); break;
        case 0xC4: r.compare(r.y, r.rd(r.zp())); break;
        case 0xC5: r.cmp(r.rd(r.zp())); break;
        case 0xC6: r.rmw<&Run::dec>(r.zp()); break;
        case 0xC7: r.rmw<&Run::dcp>(r.zp()); break;
        case 0xC8: r.set_nz(++r.y); break;
        case 0xC9: r.cmp(r.fetch()); break;
        case 0xCA: r.set_nz(--r.x); break;
        case 0xCB: r.axs(r.fetch()); break;
        case 0xCC: r.compare(r.y, r.rd(r.abs())); break;
        case 0xCD: r.cmp(r.rd(r.abs())); break;
        case 0xCE: r.rmw<&Run::dec>(r.abs()); break;
        case 0xCF: r.rmw<&Run::dcp>(r.abs()); break;

        // A nonzero z means that the Z flag is clear, so this is the branch on not equal.
        case 0xD0: if (!r.branch(r.z != 0)) return r.prepared(); break;
        case 0xD1: if (!r.read_izy<&Run::cmp>()) return r.prepared(); break;
        case 0xD3: r.rmw<&Run::dcp>(r.izy()); break;
        case 0xD4: r.fetch(); break;
        case 0xD5: r.cmp(r.rd(r.zpx())); break;
        case 0xD6: r.rmw<&Run::dec>(r.zpx()); break;
        case 0xD7: r.rmw<&Run::dcp>(r.zpx()); break;
        case 0xD8: c->flag_d = 0; break;
        case 0xD9: if (!r.read_abs_indexed<&Run::cmp>(r.y)) return r.prepared(); break;
        case 0xDA: break;
        case 0xDB: r.rmw<&Run::dcp>(r.absy()); break;
        case 0xDC: if (!r.read_abs_indexed<&Run::nop_read>(r.x)) return r.prepared(); break;
        case 0xDD: if (!r.read_abs_indexed<&Run::cmp>(r.x)) return r.prepared(); break;
        case 0xDE: r.rmw<&Run::dec>(r.absx()); break;
        case 0xDF: r.rmw<&Run::dcp>(r.absx()); break;

        case 0xE0: r.compare(r.x, r.fetch()); break;
        case 0xE1: r.sbc(r.rd(r.izx())); break;
        case 0xE2: r.fetch(); break;
        case 0xE3: r.rmw<&Run::isc>(r.izx()); break;
        case 0xE4: r.compare(r.x, r.rd(r.zp())); break;
        case 0xE5: r.sbc(r.rd(r.zp())); break;
        case 0xE6: r.rmw<&Run::inc>(r.zp()); break;
        case 0xE7: r.rmw<&Run::isc>(r.zp()); break;
        case 0xE8: r.set_nz(++r.x); break;
        case 0xE9: r.sbc(r.fetch()); break;
        case 0xEA: break;
        // Behaves the same as $E9.
        case 0xEB: r.sbc(r.fetch()); break;
        case 0xEC: r.compare(r.x, r.rd(r.abs())); break;
        case 0xED: r.sbc(r.rd(r.abs())); break;
        case 0xEE: r.rmw<&Run::inc>(r.abs()); break;
        case 0xEF: r.rmw<&Run::isc>(r.abs()); break;

        case 0xF0: if (!r.branch(r.z == 0)) return r.prepared(); break;
        case 0xF1: if (!r.read_izy<&Run::sbc>()) return r.prepared(); break;
        case 0xF3: r.rmw<&Run::isc>(r.izy()); break;
        case 0xF4: r.fetch(); break;
        case 0xF5: r.sbc(r.rd(r.zpx())); break;
        case 0xF6: r.rmw<&Run::inc>(r.zpx()); break;
        case 0xF7: r.rmw<&Run::isc>(r.zpx()); break;
        case 0xF8: c->flag_d = 1; break;
        case 0xF9: if (!r.read_abs_indexed<&Run::sbc>(r.y)) return r.prepared(); break;
        case 0xFA: break;
        case 0xFB: r.rmw<&Run::isc>(r.absy()); break;
        case 0xFC: if (!r.read_abs_indexed<&Run::nop_read>(r.x)) return r.prepared(); break;
        case 0xFD: if (!r.read_abs_indexed<&Run::sbc>(r.x)) return r.prepared(); break;
        case 0xFE: r.rmw<&Run::inc>(r.absx()); break;
        case 0xFF: r.rmw<&Run::isc>(r.absx()); break;

        default:  // JAM: 02 12 22 32 42 52 62 72 92 B2 D2 F2
            // Puts next_pc back on the halting opcode, so that going on from the record meets it
            // again.
            r.npc = r.pc;
            r.save_executing();
            c->last_pc = r.pc;
            c->opcode = r.op;
            return CPU_RUN_HALTED;
        }
        c->last_pc = r.pc;
        // Tested after the whole instruction, so one that makes several handler accesses completes
        // them all before the run ends.
        if (c->attention) {
            // The save made before the handler call is out of date by now: the operation may have
            // changed registers and flags since.
            r.save_executing();
            c->opcode = r.op;
            // cpu_irq_poll_back() works from opcode and inst_cycles, so both must describe the
            // instruction just executed, penalty cycles included: a branch taken within its page
            // is recognized by its 3 cycles.
            c->inst_cycles = r.inst;
            return CPU_RUN_ATTENTION;
        }
    }
}
