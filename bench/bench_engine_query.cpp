// bench_engine_query.cpp - cost of one segment query against N world boxes.
//
// N random boxes of 8 to 64 units a side fill a fixed level, 4096 by 4096
// units and 512 high (about 5% of it solid at N = 10,000), with four solid
// targets. Segments are particle steps: 4 to 12 units in a random direction
// from a random point of the level, asked by owner 1 as a flame particle
// asks. engine/query walks the trees, engine/query_linear tests every box in
// turn; both give the same answers.
//
// Each iteration asks the same batch of segments; "items" is the batch size,
// so the time per iteration divided by items is the time of one query.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench_contiguous.h"
#include "bench_paired.h"
#include <zarq/host/zarEngineHost.h>

namespace {

constexpr int64_t kQueries = 4096;
constexpr float kHalfWidth = 2048.0f;
constexpr float kHeight = 512.0f;
constexpr uint32_t kOwner = 1;

struct Step {
    D3DXVECTOR3 start, end;
};

std::vector<Step> MakeLevel(int64_t boxes) {
    zarHost::Reset(1);
    zarHost::SetRecording(false);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> across(-kHalfWidth, kHalfWidth);
    std::uniform_real_distribution<float> up(0.0f, kHeight);
    std::uniform_real_distribution<float> side(8.0f, 64.0f);
    for (int64_t i = 0; i < boxes; ++i) {
        const D3DXVECTOR3 lo = {across(rng), up(rng), across(rng)};
        zarHost::AddWorldBox(lo, {lo.x + side(rng), lo.y + side(rng), lo.z + side(rng)});
    }
    std::uniform_real_distribution<float> target(16.0f, 32.0f);
    for (int i = 0; i < 4; ++i)
        zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {across(rng), up(rng), across(rng)},
                             {target(rng), target(rng), target(rng)});

    std::normal_distribution<float> direction(0.0f, 1.0f);
    std::uniform_real_distribution<float> length(4.0f, 12.0f);
    std::vector<Step> steps;
    steps.reserve(kQueries);
    while (int64_t(steps.size()) < kQueries) {
        const D3DXVECTOR3 d = {direction(rng), direction(rng), direction(rng)};
        const float norm = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (norm < 1e-3f) continue;
        const float scale = length(rng) / norm;
        const D3DXVECTOR3 start = {across(rng), up(rng), across(rng)};
        steps.push_back({start, {start.x + d.x * scale, start.y + d.y * scale, start.z + d.z * scale}});
    }
    return steps;
}

void BM_Query(benchmark::State& state, bool linear) {
    const std::vector<Step> steps = MakeLevel(state.range(0));
    zarHost::SetLinearQueries(linear);
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Step& step : steps) {
            D3DXVECTOR3 out;
            zarQSurfaceInfo surface;
            hits += zarQWorld_FindIntersection(&step.start, &step.end, &out, &surface, kOwner, ZARQ_HIT_MASK,
                                               ZARQ_HIT_MODE);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
    state.counters["items"] = benchmark::Counter(double(kQueries));
    state.counters["hit_share"] = double(hits) / double(state.iterations() * kQueries);
    zarHost::Reset(1);
}

// One sprite recorded in the draw list, as a frame with records on draws it;
// the call log is off, as nobody reads it while a benchmark runs. "paired"
// is the fastest batch against the fastest step of as many plain particles.
void BM_DrawSprite(benchmark::State& state) {
    constexpr int64_t kSprites = 10000;
    zarHost::Reset(1);
    zarHost::RegisterShader("flame_a");
    zarHost::SetCallLog(false);
    zarQShader* shader = nullptr;
    zarQShader_CreateShader("flame_a", 0, DEFAULT_TYPE, &shader, 0);
    std::vector<D3DXVECTOR3> at(kSprites);
    for (int64_t i = 0; i < kSprites; ++i) at[size_t(i)] = {float(i), float(i % 7), float(i % 13)};
    const auto draw = [&] {
        zarHost::ClearDrawList();
        for (const D3DXVECTOR3& p : at) zarQShader_DrawSprite(shader, &p, 8.0f, 0xFFFF8040u, 0.5f, 0, 1.0f);
        benchmark::ClobberMemory();
    };
    for (auto _ : state) draw();
    zarBench::ContiguousParticles plain(size_t{kSprites});
    state.counters["paired"] = zarBench::PairedRatio(draw, [&] { plain.Update(); });
    state.SetItemsProcessed(state.iterations() * kSprites);
    state.counters["items"] = benchmark::Counter(double(kSprites));
    zarQShader_DestroyShader(&shader);
    zarHost::Reset(1);
}

BENCHMARK(BM_DrawSprite)->Name("engine/draw_sprite");
BENCHMARK_CAPTURE(BM_Query, tree, false)->Name("engine/query")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(BM_Query, linear, true)->Name("engine/query_linear")->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
