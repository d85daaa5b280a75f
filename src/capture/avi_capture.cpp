#include "capture/avi_capture.h"

#include <algorithm>
#include <cstdio>

#include "chips/ay8912.h"
#include "core/machine.h"
#include "core/machine_setup.h"

void AviCaptureFree::operator()(AviCapture* c) const { delete c; }

namespace {

constexpr uint64_t CYCLES_PER_SECOND = 998400;
constexpr int LINES_50HZ = 312;

// The output rate the AY's sample step was made from: the round rate (44100) that gives the
// same whole step, else the step's own rate.
int sample_rate_of(const Ay8912* ay)
{
    if (ay->audio_step <= 0) return AY_DEFAULT_RATE;
    const int64_t total = AY_CYCLES_PER_SECOND_X1024;
    const int rate = int(total / ay->audio_step);
    for (int r = rate - 2; r <= rate + 2; ++r)
        if (r > 0 && r % 100 == 0 && total / r == ay->audio_step) return r;
    return rate;
}

// The capture record, made at the first recording; only the emulation thread looks at it.
AviCapture* capture(Machine* m)
{
    if (!m->avi) m->avi.reset(new AviCapture{});
    return m->avi.get();
}

uint32_t emulated_ms(uint64_t cycles) { return uint32_t(cycles * 1000 / CYCLES_PER_SECOND); }

uint32_t clock_ms(Machine* m, const AviCapture* c)
{
    if (c->sound == AVI_SOUND_DEVICE && m->host.ticks_ms) return m->host.ticks_ms(m);
    return emulated_ms(c->cycles);
}

void close_recording(Machine* m, AviCapture* c)
{
    avi_close(c->rec.get(), clock_ms(m, c));
    c->rec.reset();
    if (c->sound == AVI_SOUND_SELF) machine_sound_resume(m);
    machine_status_changed(m);
}

// The AY's sound of the time since the last frame end, on the emulation thread: the samples
// the AY has due, as an audio device would take them.
void pump_sound(Machine* m, AviCapture* c)
{
    Ay8912* ay = &m->ay;
    if (!ay->sound_on) {
        ay_set_output(ay, 1);
        return;
    }
    int16_t stereo[2 * AY_AUDIO_MAX_FRAMES];
    int16_t mono[AY_AUDIO_MAX_FRAMES];
    for (int pass = 0; pass < 8; ++pass) {
        const int due = ay_samples_due(ay);
        if (due <= 0) break;
        const int n = ay_render_due(ay, stereo, std::min(due, AY_AUDIO_MAX_FRAMES), mono);
        if (n <= 0) break;
        if (!avi_add_audio(c->rec.get(), mono, size_t(n) * sizeof(int16_t))) {
            close_recording(m, c);
            machine_status(m, "AVI capture stopped: the file could not be written");
            return;
        }
    }
}

void on_frame_end(Machine* m)
{
    AviCapture* c = m->avi.get();
    if (!c || !c->rec) return;
    const bool machine_50 = m->ula.frame_lines == LINES_50HZ;
    const uint32_t start_ms = clock_ms(m, c);
    c->cycles += uint64_t(m->ula.frame_lines) * uint64_t(m->ula.cycles_per_line);
    int copies = 1;
    if (c->rec->rate_50hz && !machine_50) copies = c->convert % 6 == 5 ? 0 : 1;
    if (!c->rec->rate_50hz && machine_50) copies = c->convert % 5 == 4 ? 2 : 1;
    ++c->convert;
    for (int i = 0; i < copies; ++i) {
        // The first frame is timed from its start, so that N frames span N frame times.
        if (!avi_add_frame(c->rec.get(), m->ula.frame_buffer, c->sound == AVI_SOUND_DEVICE ? clock_ms(m, c) : start_ms)) {
            close_recording(m, c);
            machine_status(m, "AVI capture stopped: the file could not be written");
            return;
        }
    }
    if (c->sound == AVI_SOUND_SELF) pump_sound(m, c);
}

} // namespace

int avi_capture_start(Machine* m, const char* path, int sound)
{
    AviCapture* c = capture(m);
    if (c->rec) avi_capture_stop(m);
    const int rate_50 = m->ula.frame_lines == LINES_50HZ;
    const int rate = sample_rate_of(&m->ay);
    std::unique_ptr<AviRecorder> rec = avi_open(path, sound != AVI_SOUND_NONE, rate_50, rate);
    if (rec) {
        c->rec = std::move(rec);
        c->sound = sound;
        c->cycles = 0;
        c->convert = 0;
        m->ula.on_frame_end = on_frame_end;
    }
    if (!c->rec) return 0;
    if (sound == AVI_SOUND_SELF) ay_set_output(&m->ay, 1);
    machine_status_changed(m);
    return 1;
}

void avi_capture_stop(Machine* m)
{
    AviCapture* c = m->avi.get();
    if (!c || !c->rec) return;
    m->ula.on_frame_end = nullptr;
    close_recording(m, c);
}

int avi_capture_running(const Machine* m) { return m->avi && m->avi->rec ? 1 : 0; }

int avi_capture_hotkey(Machine* m, int sound)
{
    if (avi_capture_running(m)) {
        avi_capture_stop(m);
        machine_status(m, "AVI capture stopped");
        return 0;
    }
    AviCapture* c = capture(m);
    char name[32];
    std::snprintf(name, sizeof name, "video%02d.avi", c->avi_count);
    if (!avi_capture_start(m, name, sound)) return 0;
    ++c->avi_count;
    char text[48];
    std::snprintf(text, sizeof text, "Capturing to %s", name);
    machine_status(m, text);
    return 1;
}

void avi_capture_audio(Machine* m, const int16_t* mono, int samples)
{
    AviCapture* c = m->avi.get();
    if (!c || !c->rec || c->sound != AVI_SOUND_DEVICE || samples <= 0) return;
    // A failed write leaves the recorder refusing more; the emulation thread closes it at
    // the next frame, where the file's end is known.
    avi_add_audio(c->rec.get(), mono, size_t(samples) * sizeof(int16_t));
}
