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
constexpr int RENDER_PASSES = 8;   // a frame longer than these renders loses the rest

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

AviCapture* capture(Machine* m)
{
    if (!m->avi) m->avi.reset(new AviCapture{});
    return m->avi.get();
}

uint32_t emulated_ms(uint64_t cycles) { return uint32_t(cycles * 1000 / CYCLES_PER_SECOND); }

void close_recording(Machine* m, AviCapture* c)
{
    avi_close(c->rec.get(), emulated_ms(c->cycles));
    c->rec.reset();
    m->ula.on_frame_end = nullptr;
    // The AY's output goes back to what the host plays.
    if (c->sound != AVI_SOUND_NONE) machine_sound_resume(m);
    machine_status_changed(m);
}

void write_failed(Machine* m, AviCapture* c)
{
    close_recording(m, c);
    machine_status(m, "AVI capture stopped: the file could not be written");
}

// Mono 16-bit samples for the recording: the left of each stereo frame (both are the same).
void add_stereo(Machine* m, AviCapture* c, const int16_t* stereo, int frames)
{
    int16_t mono[AY_AUDIO_MAX_FRAMES];
    for (int at = 0; at < frames;) {
        const int n = std::min(frames - at, AY_AUDIO_MAX_FRAMES);
        for (int i = 0; i < n; ++i) mono[i] = stereo[2 * (at + i)];
        if (!avi_add_audio(c->rec.get(), mono, size_t(n) * sizeof(int16_t))) return write_failed(m, c);
        at += n;
    }
}

// The AY's sound of the frame just ended, rendered here as a front end would after the frame.
void render_sound(Machine* m, AviCapture* c)
{
    Ay8912* ay = &m->ay;
    if (!ay->sound_on) {
        ay_set_output(ay, 1);
        return;
    }
    int16_t stereo[2 * AY_AUDIO_MAX_FRAMES];
    for (int pass = 0; pass < RENDER_PASSES && c->rec && ay_samples_due(ay) > 0; ++pass) {
        const int n = ay_render_due(ay, stereo, AY_AUDIO_MAX_FRAMES);
        if (n <= 0) break;
        add_stereo(m, c, stereo, n);
    }
}

void on_frame_end(Machine* m)
{
    AviCapture* c = m->avi.get();
    if (!c || !c->rec) return;
    const bool machine_50 = m->ula.frame_lines == LINES_50HZ;
    // The first frame is timed from its start, so that N frames span N frame times.
    const uint32_t start_ms = emulated_ms(c->cycles);
    c->cycles += uint64_t(m->ula.frame_lines) * uint64_t(m->ula.cycles_per_line);
    int copies = 1;
    if (c->rec->rate_50hz && !machine_50) copies = c->convert % 6 == 5 ? 0 : 1;
    if (!c->rec->rate_50hz && machine_50) copies = c->convert % 5 == 4 ? 2 : 1;
    ++c->convert;
    for (int i = 0; i < copies; ++i)
        if (!avi_add_frame(c->rec.get(), m->ula.frame_buffer, start_ms)) return write_failed(m, c);
    if (c->sound == AVI_SOUND_SELF) render_sound(m, c);
}

} // namespace

int avi_capture_start(Machine* m, const char* path, int sound)
{
    AviCapture* c = capture(m);
    if (c->rec) avi_capture_stop(m);
    const int rate_50 = m->ula.frame_lines == LINES_50HZ;
    std::unique_ptr<AviRecorder> rec = avi_open(path, sound != AVI_SOUND_NONE, rate_50, sample_rate_of(&m->ay));
    if (!rec) return 0;
    c->rec = std::move(rec);
    c->sound = sound;
    c->cycles = 0;
    c->convert = 0;
    m->ula.on_frame_end = on_frame_end;
    // The samples are made while the output is on: a host without a device has it off.
    if (sound != AVI_SOUND_NONE && !m->ay.sound_on) ay_set_output(&m->ay, 1);
    machine_status_changed(m);
    return 1;
}

void avi_capture_stop(Machine* m)
{
    AviCapture* c = m->avi.get();
    if (c && c->rec) close_recording(m, c);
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

void avi_capture_sound(Machine* m, const int16_t* stereo, int frames)
{
    AviCapture* c = m->avi.get();
    if (!c || !c->rec || c->sound != AVI_SOUND_FED || frames <= 0) return;
    add_stereo(m, c, stereo, frames);
}
