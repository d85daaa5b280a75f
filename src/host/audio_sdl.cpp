#include "host/audio_sdl.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "capture/avi_capture.h"
#include "core/machine.h"
#include "core/sample_ring.h"
#include "host/host_session.h"

namespace {

constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_CHANNELS = 2;
constexpr int AUDIO_BUFFER_FRAMES = 2048;

// The process has one audio device; 0 while none is open.
SDL_AudioDeviceID audio_device = 0;

// SDL's audio thread: the ring's samples, nothing else.
void audio_callback(void* userdata, Uint8* stream, int len)
{
    SampleRing* ring = static_cast<SampleRing*>(userdata);
    const int frames = len / static_cast<int>(AUDIO_CHANNELS * sizeof(int16_t));
    sample_ring_read(ring, reinterpret_cast<int16_t*>(stream), frames);
}

// Renders at most this many passes of the generator after one frame: a frame far longer than
// that (the emulation held up with the output on) loses the rest rather than the loop stalling.
constexpr int AUDIO_FRAME_PASSES = 8;

// Without a device the machine runs on silently; the user is told once why.
int no_sound(const char* why)
{
    std::fprintf(stderr, "velmarune: no sound device (%s); running without sound\n", why && why[0] ? why : "unknown reason");
    return 0;
}

} // namespace

int audio_open(HostSession* s)
{
    if (audio_device) return s->audio_ok;
    s->audio_ok = 0;
    s->sound_enabled = 0;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return no_sound(SDL_GetError());
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "dummy") == 0) return no_sound("SDL's dummy audio driver");
    SDL_AudioSpec want{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = AUDIO_CHANNELS;
    want.samples = AUDIO_BUFFER_FRAMES;
    if (!s->audio_ring) s->audio_ring = std::make_unique<SampleRing>();
    want.callback = audio_callback;
    want.userdata = s->audio_ring.get();
    // No changes allowed: SDL converts to whatever the hardware takes, so the callback always
    // fills 44100 Hz signed 16-bit stereo.
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!dev) return no_sound(SDL_GetError());
    if (!ay_set_audio_format(&s->machine->ay, got.freq, got.silence, got.samples)) {
        SDL_CloseAudioDevice(dev);
        return no_sound("the device's format cannot be played");
    }
    // Two buffers wait before the device plays: the frames' samples come in bursts.
    s->audio_ring->prime = 2 * static_cast<uint32_t>(got.samples);
    audio_device = dev;
    s->audio_ok = 1;
    s->sound_enabled = 1;
    return 1;
}

void audio_close(HostSession* s)
{
    if (audio_device) {
        SDL_PauseAudioDevice(audio_device, 1);
        SDL_CloseAudioDevice(audio_device);
    }
    audio_device = 0;
    s->audio_ok = 0;
}

int audio_frame(HostSession* s)
{
    Ay8912* ay = &s->machine->ay;
    s->frame_samples.clear();
    if (!ay->sound_on) return 0;
    int frames = 0;
    for (int pass = 0, due = ay_samples_due(ay); due > 0 && pass < AUDIO_FRAME_PASSES; ++pass, due = ay_samples_due(ay)) {
        s->frame_samples.resize(2 * static_cast<size_t>(frames + due));
        const int n = ay_render_due(ay, s->frame_samples.data() + 2 * frames, due);
        frames += n;
        s->frame_samples.resize(2 * static_cast<size_t>(frames));
        if (n <= 0) break;
    }
    if (audio_device && s->audio_ring) sample_ring_write(s->audio_ring.get(), s->frame_samples.data(), frames);
    // A recording takes the same samples.
    avi_capture_sound(s->machine, s->frame_samples.data(), frames);
    return frames;
}

void audio_pause(Machine*, int paused)
{
    if (audio_device) SDL_PauseAudioDevice(audio_device, paused ? 1 : 0);
}
