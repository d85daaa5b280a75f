// Breakpoint commands ("b...") and register setting ("r").
#include <cstdio>
#include <string>

#include "core/machine.h"
#include "monitor/disasm.h"
#include "monitor/mon_cmd_families.h"
#include "monitor/monitor_state.h"
#include "monitor/value_parse.h"

namespace {

// A slot is in use when bp_addr is not negative or, for memory breakpoints, when flags is not
// zero. The enable flags sum this up, so code that empties single slots has to call this
// afterwards.
void recompute_enabled(Cpu6502* cpu)
{
    int bp = 0, membp = 0;
    for (int i = 0; i < CPU_BREAKPOINTS; ++i) {
        bp |= cpu->bp_addr[i] >= 0;
        membp |= cpu->membp[i].flags != 0;
    }
    cpu->bp_enabled = bp;
    cpu->membp_enabled = membp;
}

void print_bp(MonitorState* ms, const Cpu6502* cpu, int i)
{
    // The letters are the ones "bs" accepts, in a fixed order whatever order they were typed in.
    const uint8_t f = cpu->bp_flags[i];
    mon_printf(ms, "%02d: $%04X %s%s%s", i, cpu->bp_addr[i] & 0xFFFF, f & BP_RESET_CYCLES ? "z" : "",
               f & BP_NO_STOP ? "c" : "", f & BP_PRINT ? "t" : "");
}

int is_end_or_blank(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "bc n" / "bcm n": the slot number, numbers only.
void clear_slot(MonitorState* ms, Cpu6502* cpu, const char* cmd, int pos, int memory)
{
    long n = 0;
    if (!parse_value(ms, cpu->machine, &n, cmd, &pos, 0, 0, 0, 0)) {
        mon_printf(ms, "Breakpoint ID expected");
        return;
    }
    // The range test must come before n is used as an index. Clearing a slot that is already free
    // is accepted and changes nothing.
    if (n < 0 || n >= CPU_BREAKPOINTS) {
        mon_printf(ms, "Invalid breakpoint ID");
        return;
    }
    if (memory) cpu->membp[n].flags = 0;
    else cpu->bp_addr[n] = -1;
    // Other slots may still be in use, so the enable flag cannot simply be set to 0.
    recompute_enabled(cpu);
}

// The address and flag letters of "bs" and "ms": reads the address, then the letters that
// follow it, each adding its flag. Returns 0 (after the message) without an address.
struct FlagLetter {
    char letter;
    uint8_t flag;
};

int read_address_and_flags(MonitorState* ms, Machine* m, const char* cmd, int pos, const FlagLetter* letters,
                           int count, long* addr, uint8_t* flags)
{
    if (!parse_value(ms, m, addr, cmd, &pos, 1, 1, 1, 1)) {
        mon_printf(ms, "Address expected");
        return 0;
    }
    pos = mon_skip_blanks(cmd, pos);
    *flags = 0;
    // Letters may come in any order and may repeat: "tz" gives BP_PRINT and BP_RESET_CYCLES. The
    // first character outside the table ends the loop, and so does the end of the text, as 0
    // matches no letter.
    for (;; ++pos) {
        int i = 0;
        while (i < count && cmd[pos] != letters[i].letter) ++i;
        if (i == count) break;
        *flags |= letters[i].flag;
    }
    return 1;
}

void set_bp(MonitorState* ms, Machine* m, const char* cmd, int pos)
{
    Cpu6502* cpu = &m->cpu;
    // Takes the lowest free slot, so numbers freed by "bc" are used again. A full table is
    // reported before the address is looked at.
    int slot = 0;
    while (slot < CPU_BREAKPOINTS && cpu->bp_addr[slot] >= 0) ++slot;
    if (slot == CPU_BREAKPOINTS) {
        // The 16 is fixed text here and in set_membp, so both have to follow a change of
        // CPU_BREAKPOINTS.
        mon_printf(ms, "Max 16 breakpoints");
        return;
    }
    constexpr FlagLetter letters[] = {{'z', BP_RESET_CYCLES}, {'c', BP_NO_STOP}, {'t', BP_PRINT}};
    long a = 0;
    uint8_t flags = 0;
    if (!read_address_and_flags(ms, m, cmd, pos, letters, 3, &a, &flags)) return;
    // The mask keeps the stored address within 0 to $FFFF, so it can't be taken for the -1 of a
    // free slot.
    cpu->bp_addr[slot] = static_cast<int>(a & 0xFFFF);
    cpu->bp_flags[slot] = flags;
    cpu->bp_enabled = 1;
    print_bp(ms, cpu, slot);
}

void set_membp(MonitorState* ms, Machine* m, const char* cmd, int pos)
{
    Cpu6502* cpu = &m->cpu;
    int slot = 0;
    while (slot < CPU_BREAKPOINTS && cpu->membp[slot].flags) ++slot;
    if (slot == CPU_BREAKPOINTS) {
        mon_printf(ms, "Max 16 breakpoints");
        return;
    }
    constexpr FlagLetter letters[] = {{'r', MBP_READ}, {'w', MBP_WRITE}, {'c', MBP_CHANGE}};
    long a = 0;
    uint8_t flags = 0;
    if (!read_address_and_flags(ms, m, cmd, pos, letters, 3, &a, &flags)) return;
    // Without letters the breakpoint covers reads and writes. Some flag has to be set in any case,
    // since zero flags mark the slot as free.
    if (!flags) flags = MBP_READ | MBP_WRITE;
    MemBreakpoint& b = cpu->membp[slot];
    b.addr = static_cast<uint16_t>(a);
    // The present byte is stored with the breakpoint. It is read by mon_read, so an address in the
    // VIA's range is peeked.
    b.value = mon_read(m, b.addr);
    b.flags = flags;
    cpu->membp_enabled = 1;
    mon_printf(ms, "m%02d: $%04X %s%s%s", slot, b.addr, flags & MBP_READ ? "r" : "", flags & MBP_WRITE ? "w" : "",
               flags & MBP_CHANGE ? "c" : "");
}

} // namespace

void mon_cmd_breakpoints(MonitorState* ms, Machine* m, const char* cmd)
{
    Cpu6502* cpu = &m->cpu;
    const char v = cmd[1];
    // The "m" directly after the command letter picks memory breakpoints, and the argument then
    // starts one character later: "bs" reads from index 2, "bsm" from index 3.
    const bool mem = v && cmd[2] == 'm';   // "b" alone ends at cmd[1]
    const int after = mem ? 3 : 2;
    // An empty command is turned away here, before cmd[after] could be read beyond the end of the
    // text.
    if (v != 'c' && v != 'l' && v != 's' && v != 'z') {
        mon_printf(ms, "???");
        return;
    }
    // "l" and "z" take no argument, so nothing may be attached to them. "c" and "s" may have
    // theirs attached, as in "bc3".
    if (!is_end_or_blank(cmd[after]) && !(v == 'c' || v == 's')) {
        mon_printf(ms, "???");
        return;
    }
    switch (v) {
    case 'c': clear_slot(ms, cpu, cmd, after, mem); break;
    case 'l':
        for (int i = 0; i < CPU_BREAKPOINTS; ++i) {
            if (mem) {
                const MemBreakpoint& b = cpu->membp[i];
                if (b.flags)
                    mon_printf(ms, "%02d: $%04X %c%c%c", i, b.addr, b.flags & MBP_READ ? 'r' : ' ',
                               b.flags & MBP_WRITE ? 'w' : ' ', b.flags & MBP_CHANGE ? 'c' : ' ');
            } else if (cpu->bp_addr[i] >= 0) {
                print_bp(ms, cpu, i);
            }
        }
        // Listing also brings the enable flag of both kinds back in line with the slots.
        recompute_enabled(cpu);
        break;
    case 's':
        if (mem) set_membp(ms, m, cmd, after);
        else set_bp(ms, m, cmd, after);
        break;
    case 'z':
        for (int i = 0; i < CPU_BREAKPOINTS; ++i) {
            if (mem) cpu->membp[i].flags = 0;
            else cpu->bp_addr[i] = -1;
        }
        // Each slot of this kind is now free, so its flag can go to 0 without a recount. The other
        // kind keeps its slots and its flag.
        if (mem) cpu->membp_enabled = 0;
        else cpu->bp_enabled = 0;
        break;
    default: break;
    }
}

void mon_cmd_register(MonitorState* ms, Machine* m, const char* cmd, int* redraw_pending)
{
    int pos = 1;
    // Parsing starts behind the "r" and leaves pos at the value.
    const int code = parse_register(cmd, &pos, 1, 1, 1);
    if (code < 0) {
        mon_printf(ms, "Register expected");
        return;
    }
    long value = 0;
    if (!parse_value(ms, m, &value, cmd, &pos, 1, 1, 1, 1)) {
        mon_printf(ms, "Expression expected");
        return;
    }
    // Taken once both register and value are known, and before anything changes, so a failed
    // command leaves no trace.
    mon_take_before_copy(ms, m, 0);
    Cpu6502& cpu = m->cpu;
    Via6522& via = m->via;
    // Values are cut to the register's width: $1234 gives lo $34 and hi $12, and an 8-bit register
    // receives $34.
    const uint8_t lo = static_cast<uint8_t>(value);
    const uint8_t hi = static_cast<uint8_t>(value >> 8);
    switch (code) {
    case REG_A: cpu.a = lo; break;
    case REG_X: cpu.x = lo; break;
    case REG_Y: cpu.y = lo; break;
    case REG_PC: cpu.next_pc = static_cast<uint16_t>(value); break;
    case REG_SP: cpu.sp = lo; break;
    // The VIA registers from here to the T2 latch go through via_write, so its handling of a
    // register write applies. The counters, IFR and IER below are set directly.
    case REG_VPCR: via_write(&via, VIA_PCR, lo); break;
    case REG_VACR: via_write(&via, VIA_ACR, lo); break;
    case REG_VSR: via_write(&via, VIA_SR, lo); break;
    case REG_VORA: via_write(&via, VIA_IORA, lo); break;
    case REG_VDDRA: via_write(&via, VIA_DDRA, lo); break;
    case REG_VORB: via_write(&via, VIA_IORB, lo); break;
    case REG_VDDRB: via_write(&via, VIA_DDRB, lo); break;
    case REG_VT1L:
        via_write(&via, VIA_T1L_L, lo);
        via_write(&via, VIA_T1L_H, hi);
        break;
    case REG_VT2L:
        // The low byte has to go first: on a 6522, writing the high byte of T2 loads the counter
        // with both and starts the timer.
        via_write(&via, VIA_T2C_L, lo);
        via_write(&via, VIA_T2C_H, hi);
        break;
    // Sets the running counter alone, leaving the latch as it is.
    case REG_VT1C: via.t1c = static_cast<uint16_t>(value); break;
    case REG_VT2C: via.t2c = static_cast<uint16_t>(value); break;
    case REG_VIFR:
        // Bit 7 sums up the other flags, so the typed one is dropped and worked out again below.
        // Typing $82 stores $02, which becomes $82 again if IER has bit 1 set.
        via.ifr = lo & 0x7F;
        // With the CA1 or CB1 flag clear, no latched input is held, so the port's input register
        // takes the present pin levels.
        if (!(via.ifr & VIA_INT_CA1)) via.ira = via.pa_pins;
        if (!(via.ifr & VIA_INT_CB1)) via.irb = via.pb_pins;
        if (via.ifr & via.ier) via.ifr |= VIA_INT_ANY;
        else if (via.irq_lines) *via.irq_lines &= static_cast<uint8_t>(~via.irq_mask);
        break;
    // The typed value replaces the whole mask, without the set-or-clear meaning bit 7 has when a
    // program writes IER: $C0 gives $40.
    case REG_VIER: via.ier = lo & 0x7F; break;
    case REG_VIRA:
        // Port inputs change through a hook; where none is set, the value is ignored.
        if (via.set_port_a_inputs) via.set_port_a_inputs(&via, 0xFF, lo);
        break;
    case REG_VIRB:
        if (via.set_port_b_inputs) via.set_port_b_inputs(&via, 0xFF, lo);
        break;
    // The control lines have two levels, so a value other than 0 counts as high.
    case REG_VCA1: via_set_ca1(&via, value != 0); break;
    case REG_VCA2: via_set_ca2(&via, value != 0); break;
    case REG_VCB1: via_set_cb1(&via, value != 0); break;
    case REG_VCB2: via_set_cb2(&via, value != 0); break;
    default: break;
    }
    // Reached after a successful parse alone; the error returns above request no redraw. The
    // pointer may be null.
    if (redraw_pending) *redraw_pending = 1;
}
