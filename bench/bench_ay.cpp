// AY-3-8912: the per-instruction tick and one audio buffer of generation.
#include <benchmark/benchmark.h>

#include <memory>

#include "chips/ay8912.h"

namespace {

std::unique_ptr<Ay8912> make_ay() {
    auto ay = std::make_unique<Ay8912>();
    ay_set_audio_format(ay.get(), 44100, 0, 2048);
    ay_init(ay.get(), nullptr);
    return ay;
}

void BM_AyTick(benchmark::State& state) {
    auto ay = make_ay();
    for (auto _ : state) {
        ay_tick(ay.get(), 3);
        benchmark::DoNotOptimize(ay->emu_time);
    }
}
BENCHMARK(BM_AyTick);

// 2048 frames at 44100 Hz: about 46 ms of sound, 46000 generator cycles, all channels busy.
void BM_AyAudioFill(benchmark::State& state) {
    auto ay = make_ay();
    const uint8_t regs[][2] = {{0, 100}, {2, 77}, {4, 33}, {6, 5},   {7, 0x30}, {8, 0x10},
                               {9, 12},  {10, 9}, {11, 40}, {12, 0}, {13, 14}};
    for (auto& r : regs) ay_write_reg(ay.get(), r[0], r[1]);
    static int16_t out[2 * AY_AUDIO_MAX_FRAMES];
    for (auto _ : state) {
        ay_render_samples(ay.get(), out, AY_AUDIO_MAX_FRAMES);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetItemsProcessed(state.iterations() * AY_AUDIO_MAX_FRAMES);
}
BENCHMARK(BM_AyAudioFill);

}  // namespace

