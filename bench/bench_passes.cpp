// bench_passes.cpp - the flamer's update and render passes per particle,
// through their real entry point (the stream's message procedure), against
// contiguous loops doing the same work on plain records in one array.
//
// Every row also reports "paired": the fastest of its passes against the
// fastest contiguous pass, run alternately after the timed loop. This
// machine's timings drift while a benchmark runs; the paired figure does not.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_contiguous.h"
#include "bench_flame_world.h"
#include "bench_paired.h"
#include "bench_rows.h"
#include "flamer_sprites.h"
#include <zarq/host/zarEngineHost.h>

namespace zarBench {
namespace {

// ---- update ---------------------------------------------------------------------

void BM_Update(benchmark::State& state, Order order, Mix mix) {
    FlameWorld world(static_cast<int32_t>(state.range(0)), order, mix);
    for (auto _ : state) world.Update();
    ContiguousParticles plain(static_cast<size_t>(world.Live()));
    state.counters["paired"] = PairedRatio([&] { world.Update(); }, [&] { plain.Update(); });
    Items(state, world.Live());
}

void BM_Contiguous(benchmark::State& state) {
    ContiguousParticles particles(static_cast<size_t>(state.range(0)));
    for (auto _ : state) particles.Update();
    Items(state, state.range(0));
}

// ---- render ---------------------------------------------------------------------

// What the render pass reads of a particle, in chain order in one array.
struct PlainSprite {
    D3DXVECTOR3 position;
    int32_t age;
    int32_t lifetime;
    float size_scale;
    float angle;
    uint8_t state;
    uint8_t shader_slot;
};

// The render pass's own per-sprite step over plain records: the same sprites,
// in the same order, with the same shader times, through the same engine
// calls, without the chain and the pool around them.
class ContiguousSprites {
public:
    explicit ContiguousSprites(const FlameWorld& world) : f_(world.Flamer()) {
        for (const flamer_client* c : world.Clients()) {
            for (const flamer_particle* p = c->head; p != nullptr; p = p->stream_next)
                sprites_.push_back({p->position, p->age, p->lifetime, p->size_scale, p->angle, p->state,
                                    p->shader_slot});
            ends_.push_back(sprites_.size());
        }
    }

    __attribute__((noinline)) void Render() const {
        const flamer_sprite_step step(f_);
        size_t at = 0;
        for (const size_t end : ends_) {
            for (; at < end; ++at) step.Draw(sprites_[at]);
            zarQShader_SetTime(-1.0f);
        }
    }

private:
    const zarFlamerClass& f_;
    std::vector<PlainSprite> sprites_;
    std::vector<size_t> ends_; // one past each stream's last sprite
};

// The sprites and shader times of one call, as the engine records them.
template <class Draw>
std::vector<zarHost::SpriteDraw> Recorded(Draw&& draw, std::vector<float>* times) {
    zarHost::SetRecording(true);
    zarHost::ClearDrawList();
    const size_t from = zarHost::ShaderTimes().size();
    draw();
    std::vector<zarHost::SpriteDraw> sprites = zarHost::DrawList();
    times->assign(zarHost::ShaderTimes().begin() + static_cast<std::ptrdiff_t>(from), zarHost::ShaderTimes().end());
    zarHost::ClearDrawList();
    zarHost::SetRecording(false);
    return sprites;
}

bool SameSprites(const std::vector<zarHost::SpriteDraw>& a, const std::vector<zarHost::SpriteDraw>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].shader != b[i].shader || std::memcmp(&a[i].pos, &b[i].pos, sizeof a[i].pos) != 0 ||
            std::memcmp(&a[i].size, &b[i].size, sizeof(float)) != 0 || a[i].color != b[i].color ||
            std::memcmp(&a[i].rotation, &b[i].rotation, sizeof(float)) != 0 ||
            std::memcmp(&a[i].time, &b[i].time, sizeof(float)) != 0)
            return false;
    return true;
}

// The contiguous loop must draw exactly what the pass draws, or the ratio
// compares different work.
bool DrawsTheSame(FlameWorld& world, const ContiguousSprites& plain, int64_t* drawn) {
    std::vector<float> pass_times, plain_times;
    const auto pass = Recorded([&] { world.Render(); }, &pass_times);
    const auto mine = Recorded([&] { plain.Render(); }, &plain_times);
    *drawn = static_cast<int64_t>(pass.size());
    return SameSprites(pass, mine) && pass_times.size() == plain_times.size() &&
           std::memcmp(pass_times.data(), plain_times.data(), pass_times.size() * sizeof(float)) == 0;
}

// A world as the draw finds it in a frame: the update has just walked the chain.
void ReadyForDrawing(FlameWorld& world) {
    world.Update();
    world.SpreadForDrawing();
}

// True when the contiguous loop draws exactly the pass's sprites; otherwise the
// row is stopped with an error, since its ratio would mean nothing.
bool SameSprites(benchmark::State& state, FlameWorld& world, const ContiguousSprites& plain, int64_t* drawn) {
    if (DrawsTheSame(world, plain, drawn)) return true;
    state.SkipWithError("the contiguous loop draws other sprites than the pass");
    return false;
}

void BM_Render(benchmark::State& state, Order order) {
    FlameWorld world(static_cast<int32_t>(state.range(0)), order, Mix::Masters);
    ReadyForDrawing(world);
    const ContiguousSprites plain(world);
    int64_t drawn = 0;
    if (!SameSprites(state, world, plain, &drawn)) return;
    for (auto _ : state) world.Render();
    state.counters["paired"] = PairedRatio([&] { world.Render(); }, [&] { plain.Render(); });
    state.counters["sprites"] = static_cast<double>(drawn);
    Items(state, world.Live());
}

void BM_RenderContiguous(benchmark::State& state) {
    FlameWorld world(static_cast<int32_t>(state.range(0)), Order::Emission, Mix::Masters);
    ReadyForDrawing(world);
    const ContiguousSprites plain(world);
    int64_t drawn = 0;
    if (!SameSprites(state, world, plain, &drawn)) return;
    for (auto _ : state) plain.Render();
    Items(state, world.Live());
}

} // namespace

void RegisterPassRows() {
    const int64_t sizes[] = {1000, 10000, 100000};
    struct UpdateRow {
        const char* name;
        Order order;
        Mix mix;
    };
    const UpdateRow updates[] = {
        {"update/emission", Order::Emission, Mix::Followers},
        {"update/masters", Order::Emission, Mix::Masters},
        {"update/churned", Order::Churned, Mix::Followers},
        {"update/churned_masters", Order::Churned, Mix::Masters},
    };
    for (const UpdateRow& u : updates) {
        auto* b = benchmark::RegisterBenchmark(u.name, BM_Update, u.order, u.mix);
        for (const int64_t n : sizes) b->Arg(n);
    }
    auto* c = benchmark::RegisterBenchmark("contiguous", BM_Contiguous);
    for (const int64_t n : sizes) c->Arg(n);

    auto* re = benchmark::RegisterBenchmark("render/emission", BM_Render, Order::Emission);
    auto* rc = benchmark::RegisterBenchmark("render/churned", BM_Render, Order::Churned);
    auto* rp = benchmark::RegisterBenchmark("render_contiguous", BM_RenderContiguous);
    for (const int64_t n : sizes) {
        re->Arg(n);
        rc->Arg(n);
        rp->Arg(n);
    }
}

} // namespace zarBench
