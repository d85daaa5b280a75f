#include "core/emulator.h"

#include <cstdio>

#include "core/machine.h"
#include "core/machine_setup.h"
#include "core/memory_map.h"
#include "cpu/cpu6502_inline.h"
#include "disk/disk_drive.h"
#include "disk/interfaces.h"
#include "monitor/monitor_state.h"
#include "replay/replay.h"
#include "snapshot/rewind.h"
#include "tape/tape_transport.h"

namespace {

// The chips are given an instruction's cycles before it executes. The polled devices (the
// VIAs), though, are clocked only up to its first cycle here: its accesses bring them on to
// their own cycles (device_sync_to), and the poll that follows it (poll_irq) to its poll
// point, so that an IRQ they raise is taken where the 6502 takes it. The others are clocked
// to the end of the instruction when their next event falls within it. Between events they
// are clocked in one go, with the same result as cycle by cycle.
inline void clock_chips(Machine* m, unsigned cycles)
{
    for_each_device([&](auto id) {
        constexpr ClockedDevice d = CLOCKED_DEVICES[id];
        if (!d.fitted(m)) return;
        if (d.polled_irq) {
            if (m->*d.pending >= m->*d.limit) device_advance<id>(m, m->*d.pending);
            m->*d.pending += cycles;
        } else {
            m->*d.pending += cycles;
            if (m->*d.pending >= m->*d.limit) device_advance<id>(m, m->*d.pending);
        }
    });
    // The two traps at the system ROM's key-read entry (the Jasmin boot, typed text) look at
    // the instruction just prepared, as the tape traps do.
    if (m->jasmin_boot_pending) jasmin_boot_trap(m);
    if (key_queue_pending(m->kbd)) kbd_queue_trap(m);
    ay_tick(&m->ay, cycles);
}

// Before the interrupt decision: the polled devices brought to the poll point of the
// instruction executed last when an event of theirs falls before it (one after it waits: its
// IRQ is polled by the next instruction), and the lines a device left at the poll point before
// going past it given to the CPU's decision when they differ from the lines now.
inline void poll_irq(Machine* m)
{
    // The poll point is 2 or 3 cycles back: with no event before the later one, none before
    // the earlier either.
    constexpr unsigned LATEST_POLL = 2;
    for_each_device([&](auto id) {
        constexpr ClockedDevice d = CLOCKED_DEVICES[id];
        if (!d.polled_irq || !d.fitted(m) || !device_event_before(m->*d.pending, m->*d.limit, LATEST_POLL)) return;
        const unsigned back = cpu_irq_poll_back(&m->cpu);
        if (device_event_before(m->*d.pending, m->*d.limit, back)) device_advance<id>(m, m->*d.pending - back);
    });
    if (!m->irq_polled_mask) return;
    Cpu6502& c = m->cpu;
    const uint8_t seen =
        static_cast<uint8_t>((c.irq_lines & ~m->irq_polled_mask) | (m->irq_polled & m->irq_polled_mask));
    m->irq_polled_mask = 0;
    if (seen == c.irq_lines) return;
    c.irq_polled = seen;
    c.irq_poll_set = 1;
}

// The tape traps wait while the Twilighte board is enabled.
inline void per_instruction_traps(Machine* m)
{
    if (!m->twilighte_enabled && m->patches.trap_page[m->cpu.pc >> 8]) tape_traps(m);
}

// The line that ends a frame restarts the VSync countdown, which the VIA's clocking counts
// down: the cycles before it must be clocked first, and the VIA's quiet time worked out again.
inline void raster_line(Machine* m, int* frame_done)
{
    const bool last = m->ula.raster_line + 1 >= m->ula.frame_lines;
    if (last) device_sync<DEV_VIA>(m);
    *frame_done = ula_raster_line(m);
    if (last) device_touched<DEV_VIA>(m);   // the countdown starts again: the VIA's next event moved
}

// What needs the prestep and the chip clocking between instructions, looked at before each
// run of the CPU's run loop: interrupt requests (even masked: a CLI must see them), the NMI
// hold, breakpoints, the key-read traps, the AY's keyboard rescan countdown, a VIA whose next
// event is due. The tape traps are the fetch pages' business (mem_refresh_fetch_pages).
inline bool needs_stepping(Machine* m)
{
    const Cpu6502& c = m->cpu;
    if (c.nmi_hold | c.nmi_line | c.irq_lines | c.bp_enabled | c.membp_enabled | m->jasmin_boot_pending |
        m->ay.kbd_rescan_delay | m->force_stepping | m->irq_polled_mask)
        return true;
    if (key_queue_pending(m->kbd)) return true;
    bool due = false;
    for_each_device([&](auto id) {
        constexpr ClockedDevice d = CLOCKED_DEVICES[id];
        due = due || (d.fitted(m) && m->*d.pending >= m->*d.limit);
    });
    return due;
}

// Cycles the run loop may spend: no more than leaves each device short of its next event. The
// instruction that reaches one is stepped, and so is the next: the poll of the first looks at
// its next-to-last cycle, so an event in its last cycle reaches the CPU's decision only after
// the second (the event stays pending until then). The raster line's end is the run's line:
// the instruction that reaches it runs to its end inside the run.
inline int run_budget(Machine* m)
{
    constexpr unsigned MOST = 1u << 30;
    unsigned budget = MOST;
    for_each_device([&](auto id) {
        constexpr ClockedDevice d = CLOCKED_DEVICES[id];
        if (!d.fitted(m)) return;
        const unsigned room = m->*d.limit - m->*d.pending;
        if (room < budget) budget = room;
    });
    return static_cast<int>(budget);
}

// After an instruction of a run that went through a handler: the chips brought up to date,
// then the same decision as between two runs. The run goes on (with the budget a new run would
// have) unless the access left something for the slow path: an interrupt request, a VIA or
// WD1793 event now due, the keyboard rescan; the budget is shortened when the access moved an
// event closer.
int run_goes_on(Cpu6502* c)
{
    Machine* m = c->machine;
    catch_up(m);
    // A VIA access in the last cycle keeps the line at the poll point for the decision. With no
    // event within the run the line there is the one before the access: when the access left
    // it as it was, the decision has nothing to take from it (as poll_irq would find).
    if (((m->irq_polled ^ c->irq_lines) & m->irq_polled_mask) == 0) m->irq_polled_mask = 0;
    if (needs_stepping(m)) return -1;
    return run_budget(m);
}

// At the end of a raster line inside a run: the line is drawn there and the run goes on, except
// before the frame's last line, which the frame run draws itself (the VIA's VSync countdown
// restarts with it, and the frame ends).
int line_goes_on(Cpu6502* c)
{
    Machine* m = c->machine;
    const int64_t next = static_cast<int64_t>(m->ula.raster_line) + 1;
    if (next >= m->ula.frame_lines || next <= 0) return -1;
    // The ULA looks at nothing the chips count: the run's cycles are handed out later (catch_up
    // takes them off raster_cycles too).
    int frame_done = 0;
    raster_line(m, &frame_done);
    c->raster_cycles += m->ula.cycles_per_line;
    const int left = c->raster_cycles - static_cast<int>(c->cycle_count - m->run_base);
    // A line the last instruction has already gone past is the frame run's to deal with.
    return left > 0 ? left : -1;
}

// A run of the CPU's run loop; returns how it ended (CPU_RUN_*).
inline int fast_run(Machine* m)
{
    m->run_base = m->cpu.cycle_count;
    m->in_run = 1;
    m->cpu.run_check = run_goes_on;
    m->cpu.line_check = line_goes_on;
    const int how = cpu_run(&m->cpu, run_budget(m), m->cpu.raster_cycles);
    catch_up(m);
    m->in_run = 0;
    return how;
}

void halted(Machine* m)
{
    std::snprintf(m->break_message, sizeof m->break_message, "Opcode %02X executed at %04X", m->cpu.opcode,
                  m->cpu.last_pc);
    enter_monitor(m);
}

} // namespace

void enter_monitor(Machine* m)
{
    devices_sync(m);   // the panels and the monitor's reads show the chips at this cycle
    m->run_state = RUN_MONITOR;
    // The monitor prints the pending break message and chooses its I/O symbols.
    mon_enter(machine_monitor(m), m);
    ay_set_output(&m->ay, 0);
    if (m->host.audio_pause) m->host.audio_pause(m, 1);
}

int emu_step(Machine* m)
{
    Cpu6502* cpu = &m->cpu;
    poll_irq(m);
    cpu_prestep_inline(cpu, cpu->next_pc, 0, m->break_message);
    per_instruction_traps(m);
    const int cycles = cpu->inst_cycles;
    clock_chips(m, static_cast<unsigned>(cycles));
    cpu->raster_cycles -= cycles;
    cpu_exec_inline(cpu);
    if (cpu->raster_cycles <= 0) {
        int frame_done = 0;
        raster_line(m, &frame_done);
        cpu->raster_cycles += m->ula.cycles_per_line;
    }
    // The WD1793 has had the step's cycles through clock_chips; bringing it up to them now
    // lets the monitor show its state after the step, index pulse included.
    fdc_sync(m);
    return cycles;
}

long run_frames(Machine* m, long frames)
{
    long done = 0;
    for (; done < frames && m->run_state == RUN_EMULATING; ++done)
        if (!run_one_frame(m)) break;
    return done;
}

int run_one_frame(Machine* m)
{
    // A recording or replay looks in before the frame's first instruction, once a frame.
    if (m->replay) replay_frame_begin(m);
    const int done = m->overclock_mult == 1 ? run_frame(m) : run_frame_overclocked(m);
    if (done) {
        if (m->replay) replay_frame_end(m);
        fdc_sync(m);   // a chip left to itself is never more than a frame behind
        serial_sync(m);   // and the serial card's back-end looks at the host once a frame
        disk_autosave_tick(m);
        rewind_frame_end(m);
    }
    return done;
}

int run_frame(Machine* m)
{
    Cpu6502* cpu = &m->cpu;
    int frame_done = 0;
    // The trap pages may have changed since the map was last refreshed (a patch file loaded).
    mem_refresh_fetch_pages(m);
    while (!frame_done) {
        if (m->run_state != RUN_EMULATING) return 0;
        while (cpu->raster_cycles > 0) {
            // The run loop goes as far as it can; what it leaves (an instruction that needs the
            // traps, reaches an event or follows a change the chips must see) is stepped.
            int how = CPU_RUN_STOPPED;
            if (!needs_stepping(m)) {
                how = fast_run(m);
                if (how == CPU_RUN_HALTED) {
                    halted(m);
                    break;
                }
                // A run that stops before a trap just after the line's end leaves the line first.
                if (how == CPU_RUN_ATTENTION || how == CPU_RUN_LINE || cpu->raster_cycles <= 0) continue;
            }
            if (how != CPU_RUN_PREPARED) poll_irq(m);
            if (how != CPU_RUN_PREPARED &&
                cpu_prestep_inline(cpu, cpu->next_pc, cpu->bp_enabled | cpu->membp_enabled, m->break_message)) {
                enter_monitor(m);
                break;
            }
            per_instruction_traps(m);
            clock_chips(m, static_cast<unsigned>(cpu->inst_cycles));
            cpu->raster_cycles -= cpu->inst_cycles;
            if (cpu_exec_inline(cpu) < 0) {
                halted(m);
                break;
            }
        }
        if (cpu->raster_cycles <= 0) {
            raster_line(m, &frame_done);
            cpu->raster_cycles += m->ula.cycles_per_line;
        }
    }
    return 1;
}

int run_frame_overclocked(Machine* m)
{
    Cpu6502* cpu = &m->cpu;
    int frame_done = 0;
    while (!frame_done) {
        if (m->run_state != RUN_EMULATING) return 0;
        if (cpu->raster_cycles > 0) {
            bool stop = false;
            do {
                int sum = 0;
                bool prepared = true;
                for (int i = 0; i < m->overclock_mult; ++i) {
                    // Several instructions share each slice of chip time: the decision looks at
                    // the lines as they are.
                    m->irq_polled_mask = 0;
                    if (cpu_prestep_inline(cpu, cpu->next_pc, cpu->bp_enabled | cpu->membp_enabled,
                                           m->break_message)) {
                        enter_monitor(m);
                        prepared = false;
                        break;
                    }
                    sum += cpu->inst_cycles;
                    // Unlike run_frame's, this loop has no Twilighte gate on the tape traps: they
                    // fire with the board enabled too (tape_traps asks only that the system ROM
                    // be in view). The difference is kept as it is; a test pins it.
                    if (m->patches.trap_page[cpu->pc >> 8]) tape_traps(m);
                    if (i < m->overclock_mult - 1 && cpu_exec_inline(cpu) < 0) {
                        halted(m);
                        prepared = false;
                        break;
                    }
                }
                const int chip_cycles = sum >> m->overclock_shift;
                clock_chips(m, static_cast<unsigned>(chip_cycles));
                cpu->raster_cycles -= chip_cycles;
                if (prepared && m->run_state == RUN_EMULATING && cpu_exec_inline(cpu) < 0) halted(m);
                stop = m->run_state != RUN_EMULATING;
            } while (cpu->raster_cycles > 0 && !stop);
            if (stop) continue;
        }
        raster_line(m, &frame_done);
        cpu->raster_cycles += m->ula.cycles_per_line;
    }
    return 1;
}
