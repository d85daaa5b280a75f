// AY-3-8912: CPU bus, register file, write and tape-noise queues, keyboard rescan.
#include "chips/ay8912.h"

#include <cstring>

namespace {

constexpr int AY_R7 = 7;
constexpr int AY_R14 = 14;
constexpr uint8_t AY_R7_PORT_A_OUT = 0x40;

// The bits each register holds: the rest read back as 0.
constexpr uint8_t AY_REG_BITS[AY_NUM_REGS] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                              0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF};

enum AyBusMode : uint8_t {
    AY_BUS_INACTIVE = 0,
    AY_BUS_READ = 1,
    AY_BUS_WRITE = 2,
    AY_BUS_LATCH = 3,
};

uint8_t port_output(Ay8912* ay) { return ay->bus_port_output ? ay->bus_port_output(ay) : 0xFF; }

void drive_port(Ay8912* ay, uint8_t mask, uint8_t bits) {
    if (ay->bus_drive_port) ay->bus_drive_port(ay, mask, bits);
}

// Applies the queued writes in order and ignores their time stamps, so all of them take effect at
// the generator's present position.
void flush_locked(Ay8912* ay) {
    for (int i = 0; i < ay->write_count; i++) ay_apply_write(ay, ay->write_queue[i].reg, ay->write_queue[i].value);
    ay->write_count = 0;
}

void queue_write(Ay8912* ay, int reg, uint8_t value) {
    const uint32_t t = ay->emu_time;
    // A full queue is applied early rather than dropping a write: the timing suffers, but the
    // registers end up right.
    if (ay->write_count >= AY_WRITE_QUEUE_SIZE) flush_locked(ay);
    ay->write_queue[ay->write_count++] = AyWrite{t, uint8_t(reg), value};
}

}  // namespace

void ay_bind(Ay8912* ay, Machine* machine) { ay->machine = machine; }

void ay_init(Ay8912* ay, Machine* machine) {
    ay_bind(ay, machine);
    // This must come before ay_reset, which copies audio_silence_base into out_sample.
    if (ay->audio_step <= 0) {
        ay->audio_step = AY_CYCLES_PER_SECOND_X1024 / AY_DEFAULT_RATE;
        ay->audio_silence_base = -32768;
        ay->audio_buffer_frames = AY_AUDIO_MAX_FRAMES;
    }
    ay_reset(ay);
}

void ay_reset(Ay8912* ay) {
    ay->bus_ctrl = 0;
    ay->reg_sel = 0;
    std::memset(ay->regs, 0, sizeof ay->regs);
    ay->kbd_rescan_delay = 0;
    ay->ay_port_a_value = 0x00;
    // Not 0xFF, so the first bus update outside read mode releases the port A pins.
    ay->ay_port_a_driven = 1;

    std::memset(ay->snd_regs, 0, sizeof ay->snd_regs);
    for (int c = 0; c < 3; c++) {
        ay->tone_period[c] = 8;   // R0-R5 = 0 count as a period of 1
        ay->tone_off[c] = 1;
        ay->noise_off[c] = 1;
        ay->amplitude[c] = 0;
        ay->tone_count[c] = 0;
        ay->tone_bit[c] = 0;
        ay->chan_out[c] = 0;
    }
    ay->changed = 7;
    ay->noise_period = 16;   // R6 = 0 shifts as R6 = 1 does
    ay->env_period = 16;     // R11-R12 = 0 count as 1 too
    ay->noise_count = 0;
    ay->noise_lfsr = 1;
    ay->noise_bit = 0;
    ay->env_count = 0;
    ay->env_pos = 0;
    ay->env_shape = 0;
    ay->out_sample = ay->audio_silence_base;
    ay->tape_level = 0;

    ay->emu_time = 0;
    ay->gen_acc = 0;
    ay->gen_last = 0;
    ay->write_count = 0;
    ay->tape_count = 0;
}

int ay_set_audio_format(Ay8912* ay, int rate, int silence, int buffer_frames) {
    if (rate <= 0 || buffer_frames <= 0) return 0;
    // In 1/1024 cycles: 44100 Hz gives 23182, about 22.6 CPU cycles per sample.
    ay->audio_step = AY_CYCLES_PER_SECOND_X1024 / rate;
    if (ay->audio_step <= 0) ay->audio_step = 1;
    // Silence 0 gives a base of 0, 1 gives 8192, and 4 or more is clamped to 32767.
    int32_t base = int32_t(silence) * 8192;
    if (base > 32767) base = 32767;
    if (base < -32768) base = -32768;
    ay->audio_silence_base = int16_t(base);
    ay->audio_buffer_frames = buffer_frames;
    return 1;
}

void ay_bus_update(Ay8912* ay) {
    // Leaving read mode releases port A, unless a joystick has taken the pins since.
    if (ay->bus_ctrl != AY_BUS_READ && ay->ay_port_a_value != 0xFF) {
        ay->ay_port_a_value = 0xFF;
        if (ay->ay_port_a_driven) drive_port(ay, 0xFF, 0xFF);
    }
    switch (ay->bus_ctrl & 3) {
    case AY_BUS_LATCH:
        // The whole byte is kept, so a number above 14 selects no register: reads then give 0 and
        // writes are ignored.
        ay->reg_sel = port_output(ay);
        break;
    case AY_BUS_READ: {
        uint8_t v = ay->reg_sel < AY_NUM_REGS ? ay->regs[ay->reg_sel] : 0;
        ay->ay_port_a_value = v;
        drive_port(ay, 0xFF, v);
        ay->ay_port_a_driven = 1;
        break;
    }
    case AY_BUS_WRITE:
        if (ay->reg_sel < AY_NUM_REGS) ay_write_reg(ay, ay->reg_sel, port_output(ay));
        break;
    default:
        break;
    }
}

void ay_write_reg(Ay8912* ay, int reg, uint8_t value) {
    if (reg < 0 || reg >= AY_NUM_REGS) return;
    if (reg == AY_R14) {
        // Port A is the keyboard column select; it never reaches the generator.
        ay->regs[AY_R14] = value;
        ay->kbd_rescan_delay = AY_KBD_RESCAN_CYCLES;
        return;
    }
    // Has to run before regs[reg] is overwritten, since it compares old and new: 0x3F to 0x7F
    // flips bit 6 and starts the countdown, 0x3F to 0x3E does not.
    if (reg == AY_R7 && ((ay->regs[AY_R7] ^ value) & AY_R7_PORT_A_OUT)) ay->kbd_rescan_delay = AY_KBD_RESCAN_CYCLES;
    ay->regs[reg] = value & AY_REG_BITS[reg];
    if (ay->sound_on) {
        // The CPU reads the new value back from regs at once, while the generator gets it only
        // when the queue is applied.
        queue_write(ay, reg, value);
    } else {
        // Writes still queued go first, so that an older value cannot overwrite this one.
        flush_locked(ay);
        ay_apply_write(ay, reg, value);
    }
}

// With 3 cycles left, a tick of 2 leaves 1 and the next tick of 1 or more calls the hook.
void ay_kbd_rescan_countdown(Ay8912* ay, unsigned cycles) {
    if (ay->kbd_rescan_delay > 0 && unsigned(ay->kbd_rescan_delay) > cycles) {
        ay->kbd_rescan_delay -= int(cycles);
        return;
    }
    // Cleared before the hook runs, so a countdown started from within the hook is kept.
    ay->kbd_rescan_delay = 0;
    if (ay->on_kbd_rescan) ay->on_kbd_rescan(ay);
}

void ay_set_output(Ay8912* ay, int on) {
    // Done before the time base restarts, since the queued stamps count from the old one.
    // Switching on while already on restarts the stream as well.
    flush_locked(ay);
    if (on) {
        ay->tape_count = 0;
        ay->gen_acc = 0;
        ay->gen_last = 0;
        ay->emu_time = 0;
    }
    ay->sound_on = on ? 1 : 0;
}

void ay_flush_writes(Ay8912* ay) { flush_locked(ay); }

void ay_queue_tape(Ay8912* ay, int level) {
    if (!ay->sound_on) {
        ay->tape_level = level ? 8192 : 0;
        return;
    }
    // Unlike register writes, an edge that finds the queue full is dropped.
    if (ay->tape_count >= AY_TAPE_QUEUE_SIZE) return;
    ay->tape_queue[ay->tape_count++] = AyTapeEvent{ay->emu_time, uint8_t(level ? 1 : 0)};
}
