// bench_demo.cpp - one frame of the flamer demo at 640x360, split into its
// simulation (Fire and the engine frame) and its drawing (RenderScene).
//
// The plug-in is loaded from wp_flamer.so and set up with the shipped settings,
// exactly as flamer-demo does; the stream is first brought to its peak by
// holding the trigger for the demo's firing frames, and every timed frame keeps
// firing, so the particle count stays at that plateau.
#include <benchmark/benchmark.h>

#include <string>

#include "scene/load_weapon.h"
#include "scene/locations.h"
#include "scene/median.h"
#include "scene/scene.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarQSettingsLoader.h>
#include <zarq/host/zarRenderer.h>

namespace {

constexpr int32_t kWarmUpFrames = 156; // the default run's firing frames

// The demo's class and scene, made fresh for each benchmark run since the
// other benchmarks reset the engine between runs.
class DemoAtPeak {
public:
    // keep_records: the engine keeps its records (the draw list among them,
    // which the renderer draws); off, the frame runs as in a shipping engine.
    DemoAtPeak(benchmark::State& state, bool keep_records) {
        zarHost::Reset(2024);
        zarScene::WeaponSettings settings;
        settings.file = zarScene::DefaultSettingsPath();
        std::string error;
        if (!zarScene::LoadWeapon(zarScene::DefaultPluginPath(), settings, &weapon_, &error)) {
            state.SkipWithError(("no weapon: " + error).c_str());
            return;
        }
        cls_ = weapon_.cls;
        zarScene::SceneConfig config;
        config.frames = 1 << 30;
        config.fire_frames = kWarmUpFrames;
        config.keep_statistics = keep_records;
        if (!scene_.Begin(cls_, config, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        began_ = true;
        for (int32_t i = 0; i < kWarmUpFrames; ++i) scene_.StepFiring();
    }
    ~DemoAtPeak() {
        if (began_) scene_.Finish();
        weapon_.Unload();
        zarHost::DestroyAllEntities();
        zarHost::Reset(1);
    }
    DemoAtPeak(const DemoAtPeak&) = delete;
    DemoAtPeak& operator=(const DemoAtPeak&) = delete;

    bool ok() const { return began_; }
    zarScene::Scene& scene() { return scene_; }

private:
    zarScene::LoadedWeapon weapon_;
    zarWeaponClass* cls_ = nullptr;
    zarScene::Scene scene_;
    bool began_ = false;
};

void DemoFrameSim(benchmark::State& state) {
    DemoAtPeak demo(state, false); // no records grow while timing
    if (!demo.ok()) return;
    for (auto _ : state) benchmark::DoNotOptimize(demo.scene().StepFiring().live_particles);
    state.counters["particles"] = demo.scene().Last().live_particles;
}

void DemoFrameDraw(benchmark::State& state) {
    DemoAtPeak demo(state, true); // the last frame's draw list stays to be drawn
    if (!demo.ok()) return;
    for (auto _ : state) {
        zarHost::Image image = demo.scene().Draw(640, 360);
        benchmark::DoNotOptimize(image.rgb.data());
    }
    state.counters["sprites"] = static_cast<double>(zarHost::DrawList().size());
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("demo/frame/sim", DemoFrameSim)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("demo/frame/draw", DemoFrameDraw)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
