// AY-3-8912 sound generator: tone, noise and envelope stepped per CPU cycle, and the sample
// loop that renders them on the emulation thread (queued writes applied at their cycle, tape
// noise, DC adjust).
#include <cstring>

#include "chips/ay8912.h"

namespace {

// Turns register writes into audio samples. ay_apply_write decodes a register into periods, gates
// and amplitudes, and ay_generate steps the counters cycle by cycle and leaves one mixed level in
// out_sample. For each output frame, ay_audio_fill applies the queued writes that are due,
// generates up to that frame's cycle and adds the tape level. It then moves leftover writes to the
// next buffer's time base and hands the carried cycles to the emulation thread. It reads and
// compacts the shared queues, so the audio lock must be held throughout.
constexpr uint8_t AY_JUMP = 0x80;
constexpr int32_t AY_TAPE_LEVEL = 8192;

constexpr uint8_t jump(int pos) { return uint8_t(AY_JUMP | pos); }

// The counters compare with the period after counting: a period of 0 acts as 1.
constexpr uint32_t at_least_1(uint32_t p) { return p ? p : 1; }

constexpr uint32_t tone_period_of(const uint8_t* r, int c) {
    return at_least_1((uint32_t(r[2 * c + 1] & 0x0F) << 8) + r[2 * c]) * 8;
}

uint16_t envelope_volume(const Ay8912* ay) {
    return AY_VOLUME_TABLE[AY_ENVELOPE_SHAPES[ay->env_shape & 15][ay->env_pos] & 15];
}

// Amplitudes are cached per channel, so this must run after each change of envelope position or
// shape. Channels without bit 4 in R8-R10 keep their fixed volume.
void envelope_to_channels(Ay8912* ay) {
    uint16_t v = envelope_volume(ay);
    for (int c = 0; c < 3; c++)
        if (ay->snd_regs[8 + c] & 0x10) ay->amplitude[c] = v;
}

int16_t saturate(int32_t v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return int16_t(v);
}

}  // namespace

// A hold is a jump back to the step before it: in shape 0, entry 16 returns to entry 15, which has
// volume 0. Entries after a jump are zero filler that is not reached from position 0, so a change
// of shape must also reset the position.
const uint8_t AY_ENVELOPE_SHAPES[16][AY_ENVELOPE_STEPS] = {
    //  0: 15 ... 0, hold 0
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(15)},
    //  1: 15 ... 0, hold 0
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(15)},
    //  2: 15 ... 0, hold 0
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(15)},
    //  3: 15 ... 0, hold 0
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(15)},
    //  4: 0 ... 15, then hold 0
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, jump(16)},
    //  5: 0 ... 15, then hold 0
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, jump(16)},
    //  6: 0 ... 15, then hold 0
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, jump(16)},
    //  7: 0 ... 15, then hold 0
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, jump(16)},
    //  8: 15 ... 0, repeat
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(0)},
    //  9: 15 ... 0, hold 0
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(15)},
    // 10: 15 ... 0 ... 15, repeat
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, jump(0)},
    // 11: 15 ... 0, then hold 15
    {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, jump(16)},
    // 12: 0 ... 15, repeat
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, jump(0)},
    // 13: 0 ... 15, hold 15
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, jump(15)},
    // 14: 0 ... 15 ... 0, repeat
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, jump(0)},
    // 15: 0 ... 15, then hold 0
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, jump(16)},
};

void ay_apply_write(Ay8912* ay, int reg, uint8_t value) {
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5:
        ay->snd_regs[reg] = value;
        ay->tone_period[reg >> 1] = tone_period_of(ay->snd_regs, reg >> 1);
        break;
    case 6:
        ay->snd_regs[6] = value;
        // The noise register shifts at half the tone counters' rate: every 16 × NP cycles,
        // a period of 0 counting as 1.
        ay->noise_period = uint32_t((value & 0x1F) ? (value & 0x1F) : 1) * 16;
        break;
    case 7:
        ay->snd_regs[7] = value;
        for (int c = 0; c < 3; c++) {
            ay->tone_off[c] = (value >> c) & 1;
            ay->noise_off[c] = (value >> (c + 3)) & 1;
        }
        ay->changed = 7;
        break;
    case 8: case 9: case 10:
        ay->snd_regs[reg] = value;
        ay->amplitude[reg - 8] = (value & 0x10) ? envelope_volume(ay) : AY_VOLUME_TABLE[value & 15];
        break;
    case 11: case 12:
        ay->snd_regs[reg] = value;
        ay->env_period = at_least_1((uint32_t(ay->snd_regs[12]) << 8) + ay->snd_regs[11]) * 16;
        break;
    case 13:
        // Every write restarts the envelope, the same shape again included.
        ay->snd_regs[13] = value;
        ay->env_pos = 0;
        ay->env_shape = value & 15;
        envelope_to_channels(ay);
        break;
    default:
        break;
    }
}

void ay_generate(Ay8912* ay, uint32_t cycles) {
    if (ay->env_pos >= uint32_t(AY_ENVELOPE_STEPS)) ay->env_pos = 0;
    ay->env_shape &= 15;
    const uint8_t* shape = AY_ENVELOPE_SHAPES[ay->env_shape];
    for (uint32_t i = 0; i < cycles; i++) {
        if (++ay->noise_count >= ay->noise_period) {
            // 17 bits with feedback from bits 0 and 3: 131071 steps before it repeats. The
            // bit shifted out is the noise output.
            ay->noise_count = 0;
            uint32_t f = (ay->noise_lfsr ^ (ay->noise_lfsr >> 3)) & 1;
            ay->noise_bit = ay->noise_lfsr & 1;
            ay->noise_lfsr = (ay->noise_lfsr >> 1) | (f << 16);
        }
        for (int c = 0; c < 3; c++) {
            if (++ay->tone_count[c] >= ay->tone_period[c]) {
                ay->tone_bit[c] ^= 1;
                ay->tone_count[c] = 0;
            }
        }
        if (++ay->env_count >= ay->env_period) {
            ay->env_count = 0;
            uint32_t pos = ay->env_pos + 1;
            if (pos >= uint32_t(AY_ENVELOPE_STEPS)) pos = 0;
            if (shape[pos] & AY_JUMP) pos = shape[pos] & 0x7F;
            ay->env_pos = pos;
            envelope_to_channels(ay);
        }
    }
    int32_t sum = ay->audio_silence_base;
    for (int c = 0; c < 3; c++) {
        uint32_t on = (ay->noise_off[c] | ay->noise_bit) & (ay->tone_off[c] | ay->tone_bit[c]) & 1;
        ay->chan_out[c] = on ? ay->amplitude[c] : 0;
        sum += ay->chan_out[c];
    }
    ay->out_sample = int16_t(sum > 32767 ? 32767 : sum);
}

int ay_samples_due(const Ay8912* ay) {
    // Sample k of the next call is taken at gen_acc + k * step: those before the time ticked.
    const int64_t span = int64_t(ay->emu_time) * 1024 - (ay->gen_acc < 0 ? 0 : ay->gen_acc);
    if (span <= 0) return 0;
    const int64_t step = ay->audio_step > 0 ? ay->audio_step : 1;
    const int64_t due = (span + step - 1) / step;
    return due < AY_AUDIO_MAX_FRAMES ? int(due) : AY_AUDIO_MAX_FRAMES;
}

namespace {

// What the next samples count their time from once these are rendered.
enum class Rebase {
    NEXT_SAMPLE,   // the cycles ticked from now on come after the next sample's time
    EXACT,         // the cycles ticked beyond the last sample are kept
};

int render(Ay8912* ay, int16_t* out_stereo, int frames, int16_t* mono, Rebase rebase) {
    if (!out_stereo || frames <= 0) return 0;
    const bool heard = ay->sound_loop || ay->tape_noise_on;
    if (!heard) ay->tape_level = 0;
    int n = frames < AY_AUDIO_MAX_FRAMES ? frames : AY_AUDIO_MAX_FRAMES;
    if (ay->audio_buffer_frames > 0 && ay->audio_buffer_frames < n) n = ay->audio_buffer_frames;
    const int32_t step = ay->audio_step > 0 ? ay->audio_step : 1;
    if (ay->gen_acc < 0) ay->gen_acc = 0;

    // Samples are kept wider than 16 bits until the DC offset is known: tape noise on top of a
    // full-scale tone must not wrap around.
    int32_t wide[AY_AUDIO_MAX_FRAMES];
    int wq = 0;
    int tq = 0;
    int64_t sum = 0;
    int32_t largest = ay->audio_silence_base;
    for (int i = 0; i < n; i++) {
        uint32_t t = uint32_t(ay->gen_acc / 1024);
        while (wq < ay->write_count && ay->write_queue[wq].time <= t) {
            ay_apply_write(ay, ay->write_queue[wq].reg, ay->write_queue[wq].value);
            wq++;
        }
        if (heard) {
            while (tq < ay->tape_count && ay->tape_queue[tq].time <= t) {
                ay->tape_level = int16_t(ay->tape_queue[tq].level ? AY_TAPE_LEVEL : 0);
                tq++;
            }
        }
        if (t > ay->gen_last) {
            ay_generate(ay, t - ay->gen_last);
            ay->gen_last = t;
        }
        int32_t s = int32_t(ay->tape_level) + ay->out_sample;
        wide[i] = s;
        sum += s;
        if (s > largest) largest = s;
        ay->gen_acc += step;
    }

    int32_t offset = 0;
    if (ay->dcadjust) {
        int32_t avg = int32_t(sum / n);
        offset = largest - avg >= 32768 ? largest - 32767 : avg;
    }
    int16_t last = 0;
    for (int i = 0; i < frames; i++) {
        if (i < n) last = saturate(wide[i] - offset);
        out_stereo[2 * i] = last;
        out_stereo[2 * i + 1] = last;
        if (mono) mono[i] = last;
    }

    // Writes stamped later than this buffer wait for the next one, unless so many are left
    // that the sound would lag ever further behind the emulation.
    int left = ay->write_count - wq;
    if (left > AY_QUEUE_CATCHUP) {
        for (int i = wq; i < ay->write_count; i++) ay_apply_write(ay, ay->write_queue[i].reg, ay->write_queue[i].value);
        ay->write_count = 0;
    } else {
        for (int i = 0; i < left; i++) {
            AyWrite w = ay->write_queue[wq + i];
            w.time = w.time > ay->gen_last ? w.time - ay->gen_last : 0;
            ay->write_queue[i] = w;
        }
        ay->write_count = left;
    }
    if (heard)
        for (int i = tq; i < ay->tape_count; i++) ay->tape_level = int16_t(ay->tape_queue[i].level ? AY_TAPE_LEVEL : 0);
    ay->tape_count = 0;

    // The next samples count from the last one.
    ay->gen_acc -= int64_t(ay->gen_last) * 1024;
    if (rebase == Rebase::EXACT)
        ay->emu_time = ay->emu_time > ay->gen_last ? ay->emu_time - ay->gen_last : 0;
    else
        ay->emu_time = uint32_t(ay->gen_acc / 1024);
    ay->gen_last = 0;
    return n;
}

}  // namespace

int ay_render_samples(Ay8912* ay, int16_t* out_stereo, int frames, int16_t* mono) {
    return render(ay, out_stereo, frames, mono, Rebase::NEXT_SAMPLE);
}

int ay_render_due(Ay8912* ay, int16_t* out_stereo, int max_frames, int16_t* mono) {
    const int due = ay_samples_due(ay);
    const int n = due < max_frames ? due : max_frames;
    if (n <= 0) return 0;
    return render(ay, out_stereo, n, mono, Rebase::EXACT);
}
