#include "core/emulator.h"

#include "core/machine.h"
#include "core/machine_setup.h"
#include "tape/tape_transport.h"

namespace {

// The chips see an instruction's cycles before it executes, so interrupts they raise are
// taken at the next prestep.
inline void clock_chips(Machine* m, unsigned cycles)
{
    via_clock(&m->via, cycles);
    // The AY's tick carries the two traps at the system ROM's key-wait entry.
    if (m->jasmin_boot_pending) jasmin_boot_trap(m);
    if (key_queue_pending(m->kbd)) kbd_queue_trap(m);
    ay_tick(&m->ay, cycles);
    if (m->type == MACH_TELESTRAT) via_clock(&m->via2, cycles);
}

inline void per_instruction_traps(Machine* m)
{
    if (!m->twilighte_enabled) tape_traps(m);
}

void halted(Machine* m)
{
    machine_console(m, "Opcode %02X executed at %04X", m->cpu.opcode, m->cpu.last_pc);
    enter_monitor(m);
}

} // namespace

void enter_monitor(Machine* m)
{
    m->run_state = RUN_MONITOR;
    if (m->break_message[0]) {
        machine_console(m, "%s", m->break_message);
        m->break_message[0] = 0;
    }
    ay_set_output(&m->ay, 0);
    if (m->audio_ok && m->host.audio_pause) m->host.audio_pause(m, 1);
    m->redraw_pending = 1;
}

void run_frame(Machine* m, int* frame_done, int* redraw_pending)
{
    Cpu6502* cpu = &m->cpu;
    while (!*frame_done) {
        if (*redraw_pending) return;
        while (cpu->raster_cycles > 0) {
            if (cpu_prestep(cpu, 1, m->break_message)) {
                enter_monitor(m);
                break;
            }
            per_instruction_traps(m);
            clock_chips(m, static_cast<unsigned>(cpu->inst_cycles));
            cpu->raster_cycles -= cpu->inst_cycles;
            if (cpu_exec(cpu)) {
                halted(m);
                break;
            }
        }
        if (cpu->raster_cycles <= 0) {
            *frame_done = ula_raster_line(m);
            cpu->raster_cycles += m->ula.cycles_per_line;
        }
    }
}

void run_frame_overclocked(Machine* m, int* frame_done, int* redraw_pending)
{
    Cpu6502* cpu = &m->cpu;
    while (!*frame_done) {
        if (*redraw_pending) return;
        if (cpu->raster_cycles > 0) {
            bool stop = false;
            do {
                int sum = 0;
                bool prepared = true;
                for (int i = 0; i < m->overclock_mult; ++i) {
                    if (cpu_prestep(cpu, 1, m->break_message)) {
                        enter_monitor(m);
                        prepared = false;
                        break;
                    }
                    sum += cpu->inst_cycles;
                    tape_traps(m);
                    if (i < m->overclock_mult - 1 && cpu_exec(cpu)) {
                        halted(m);
                        prepared = false;
                        break;
                    }
                }
                const int chip_cycles = sum >> m->overclock_shift;
                clock_chips(m, static_cast<unsigned>(chip_cycles));
                cpu->raster_cycles -= chip_cycles;
                if (prepared && m->run_state == RUN_EMULATING && cpu_exec(cpu)) halted(m);
                stop = m->run_state != RUN_EMULATING;
            } while (cpu->raster_cycles > 0 && !stop);
            if (stop) continue;
        }
        *frame_done = ula_raster_line(m);
        cpu->raster_cycles += m->ula.cycles_per_line;
    }
}
