// bench_mix.cpp - cost of mixing one 10 ms block (480 frames at 48 kHz) of N
// moving streams of the shipped flame loop for a listener.
//
// Every stream moves before each block, so every block ramps its gains.
// "realtime" is the time a block takes over the 10 ms it plays for (printed
// with a unit prefix: 7.6m is 0.0076, 0.76 %); the target is at most 0.02 at
// 64 streams on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace {

constexpr uint32_t kBlock = zarHost::kMixRate / 100;

void Mix(benchmark::State& state) {
    zarHost::Reset(1);
    zarHost::SetRecording(false);
    zarHost::SetSoundFolder(ZAR_BENCH_SOUNDS);
    zarHost::SetListener({{0.0f, 50.0f, -300.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}});
    const int32_t sound = zarQSound_RegisterSound("flamer_loop", 15);
    if (!zarHost::SoundLoaded(sound)) {
        state.SkipWithError("no flamer_loop in the sound folder");
        return;
    }
    const int64_t count = state.range(0);
    std::vector<zarQSoundStream*> streams;
    for (int64_t i = 0; i < count; ++i) {
        zarQSoundStream* s = zarQSound_QueryStream(sound, 0);
        const D3DXVECTOR3 pos = {static_cast<float>(i) * 10.0f - 320.0f, 30.0f, 200.0f};
        zarQSound_SetStreamPosition(s, &pos);
        zarQSound_PlayStream(s);
        streams.push_back(s);
    }
    std::vector<float> out;
    out.reserve(2 * kBlock);
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        for (size_t i = 0; i < streams.size(); ++i) {
            const float a = t + static_cast<float>(i);
            const D3DXVECTOR3 pos = {400.0f * std::sin(a), 30.0f, 200.0f + 150.0f * std::cos(a)};
            zarQSound_SetStreamPosition(streams[i], &pos);
        }
        out.clear();
        zarHost::MixBlock(kBlock, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (zarQSoundStream* s : streams) zarQSound_ReleaseStream(s);
    zarHost::Reset(1);
}

BENCHMARK(Mix)->Name("mix")->ArgName("streams")->Arg(1)->Arg(64);

} // namespace
