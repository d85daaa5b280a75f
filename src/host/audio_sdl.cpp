#include "host/audio_sdl.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "capture/avi_capture.h"
#include "core/machine.h"
#include "host/host_session.h"

namespace {

constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_CHANNELS = 2;
constexpr int AUDIO_BUFFER_FRAMES = 2048;

// The process has one audio device; 0 while none is open.
SDL_AudioDeviceID audio_device = 0;

// SDL's audio thread, with the device lock held.
void audio_callback(void* userdata, Uint8* stream, int len)
{
    Ay8912* ay = static_cast<Ay8912*>(userdata);
    const int frames = len / static_cast<int>(AUDIO_CHANNELS * sizeof(int16_t));
    // A recording takes a mono copy of everything played.
    int16_t mono[AY_AUDIO_MAX_FRAMES];
    const bool recording = ay->machine && frames <= AY_AUDIO_MAX_FRAMES && avi_capture_running(ay->machine);
    ay_audio_fill(ay, reinterpret_cast<int16_t*>(stream), frames, recording ? mono : nullptr);
    if (recording) avi_capture_audio(ay->machine, mono, frames);
}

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
    want.callback = audio_callback;
    want.userdata = &s->machine->ay;
    // No changes allowed: SDL converts to whatever the hardware takes, so the callback always
    // fills 44100 Hz signed 16-bit stereo.
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!dev) return no_sound(SDL_GetError());
    if (!ay_set_audio_format(&s->machine->ay, got.freq, got.silence, got.samples)) {
        SDL_CloseAudioDevice(dev);
        return no_sound("the device's format cannot be played");
    }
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

void audio_lock(Machine*)
{
    if (audio_device) SDL_LockAudioDevice(audio_device);
}

void audio_unlock(Machine*)
{
    if (audio_device) SDL_UnlockAudioDevice(audio_device);
}

void audio_pause(Machine*, int paused)
{
    if (audio_device) SDL_PauseAudioDevice(audio_device, paused ? 1 : 0);
}
