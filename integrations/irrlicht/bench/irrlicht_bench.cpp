// irrlicht_bench - the integration's rows, in a process of their own (the
// engine services are global symbols: one engine per process).
//
//   integration_frame   64 owners each keeping about 1,000 flame particles:
//                       Fire, the frame step (updates, lights, the render
//                       pass) and drawAll, whose sprite node builds the quads;
//                       Irrlicht's null driver, no solids. step_ns and
//                       draw_ns: the two halves, per particle.
//   irrlicht_particles  Irrlicht's own particle system nodes doing the same
//                       work: 64 box emitters whose rate x lifetime keeps
//                       1,000 particles each, with a fade-out affector; each
//                       node is updated and renders (fills its vertex buffer)
//                       every frame, none culled; its particles are the quads
//                       the null driver drew.
//   segment_query       the integration's segment query against the demo
//                       range's triangle selectors.
// Both frames count items per particle; the table after the rows gives the
// ratio and its target (the integration at most 0.5x Irrlicht's own).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <irrlicht.h>

#include "bench_flamer.h"
#include "scene/scene_layout.h"
#include "wpFlamer.h"
#include "zarIrrlicht.h"

namespace {

using zarBench::kDt;
using zarBench::kPerFire;
using zarBench::kTicks;
constexpr int32_t kOwners = 64;
constexpr int32_t kPerStream = 1000;

// A null-driver device with the services attached, for one row.
struct NullEngine {
    NullEngine() {
        device = irr::createDevice(irr::video::EDT_NULL);
        device->getLogger()->setLogLevel(irr::ELL_NONE);
        zarIrr::SetConsoleEcho(false);
        zarIrr::Attach(device, 7);
        zarIrr::SetFrameStep(kTicks, kDt);
        device->getSceneManager()->addCameraSceneNode(nullptr, {0, 300, -2500}, {0, 0, 0});
    }
    ~NullEngine() {
        zarIrr::Detach();
        device->drop();
    }
    void Draw() {
        device->getVideoDriver()->beginScene(false, false);
        device->getSceneManager()->drawAll();
        device->getVideoDriver()->endScene();
    }
    irr::IrrlichtDevice* device;
};

void BM_IntegrationFrame(benchmark::State& state) {
    NullEngine engine;
    for (const char* name : {"flame_a", "flame_b", "smoke", "frozen"}) zarIrr::RegisterShader(name, zarIrr::ShaderLook{});
    zarFlamerClass* const flamer = zarBench::NewFrameFlamer(kOwners, kPerStream);

    std::mt19937 rng(99);
    std::uniform_real_distribution<float> across(-2048.0f, 2048.0f), up(0.0f, 512.0f), turn(0.0f, 6.2831853f);
    std::vector<std::array<float, 16>> muzzles;
    for (int32_t i = 0; i < kOwners; ++i) {
        const float a = turn(rng), c = std::cos(a), s = std::sin(a);
        muzzles.push_back({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, across(rng), up(rng), across(rng), 1});
    }
    // The frame's two halves timed apart: the step (Fire, the plug-in's
    // passes through the dispatch, sprites taken) and drawAll (the quads).
    std::chrono::steady_clock::duration stepping{}, drawing{};
    const auto frame = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kOwners; ++i)
            flamer->Fire(muzzles[static_cast<size_t>(i)].data(), static_cast<uint32_t>(i + 1), 1.0f);
        zarIrr::StepFrame();
        const auto stepped = std::chrono::steady_clock::now();
        engine.Draw();
        stepping += stepped - start;
        drawing += std::chrono::steady_clock::now() - stepped;
    };
    for (int32_t i = 0; i < kPerStream / kPerFire + 40; ++i) frame(); // to the plateau, smoke included
    stepping = drawing = {};
    for (auto _ : state) frame();
    const double particles = static_cast<double>(flamer->particle_pool->used_count);
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * particles));
    state.counters["particles"] = particles;
    const double per_particle = 1.0 / (static_cast<double>(state.iterations()) * particles);
    state.counters["step_ns"] = std::chrono::duration<double, std::nano>(stepping).count() * per_particle;
    state.counters["draw_ns"] = std::chrono::duration<double, std::nano>(drawing).count() * per_particle;
    state.counters["quads"] = static_cast<double>(zarIrr::QuadsDrawn());
    zarIrr::DestroyAllEntities();
    flamer->Release();
    delete flamer;
}

void BM_IrrlichtParticles(benchmark::State& state) {
    NullEngine engine;
    irr::scene::ISceneManager* smgr = engine.device->getSceneManager();
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> across(-2048.0f, 2048.0f), up(0.0f, 512.0f);
    // 1,000 live particles each: 1,000 a second living one second.
    const irr::u32 rate = 1000, lifetime = 1000;
    irr::video::ITexture* disc = engine.device->getVideoDriver()->getTexture("zarq:soft-disc");
    for (int32_t i = 0; i < kOwners; ++i) {
        irr::scene::IParticleSystemSceneNode* ps =
            smgr->addParticleSystemSceneNode(false, nullptr, -1, {across(rng), up(rng), across(rng)});
        irr::scene::IParticleEmitter* emitter =
            ps->createBoxEmitter({-4, -4, -4, 4, 4, 4}, {0.0f, 0.0f, 0.3f}, rate, rate,
                                 irr::video::SColor(255, 255, 176, 80), irr::video::SColor(255, 255, 176, 80),
                                 lifetime, lifetime, 6, {14.0f, 14.0f}, {14.0f, 14.0f});
        ps->setEmitter(emitter);
        emitter->drop();
        irr::scene::IParticleAffector* fade = ps->createFadeOutParticleAffector();
        ps->addAffector(fade);
        fade->drop();
        // Its frame is the update and the vertex fill of every particle, as
        // the integration's is: a node culled by the view fills nothing.
        ps->setAutomaticCulling(irr::scene::EAC_OFF);
        ps->setMaterialFlag(irr::video::EMF_LIGHTING, false);
        ps->setMaterialType(irr::video::EMT_TRANSPARENT_ADD_COLOR);
        if (disc != nullptr) ps->setMaterialTexture(0, disc);
    }
    irr::ITimer* timer = engine.device->getTimer();
    irr::u32 now = timer->getTime();
    const auto frame = [&] {
        now += kTicks;
        timer->setTime(now);
        engine.Draw();
    };
    for (int32_t i = 0; i < 100; ++i) frame(); // past the first lifetime: the plateau
    for (auto _ : state) frame();
    // Every live particle is one quad of two triangles in the node's render:
    // the null driver's count of the last frame is the live count.
    const double particles = engine.device->getVideoDriver()->getPrimitiveCountDrawn() / 2.0;
    if (particles < 0.95 * kOwners * rate * lifetime / 1000.0) state.SkipWithError("emitters starved or culled");
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * particles));
    state.counters["particles"] = particles;
    state.counters["quads"] = particles;
}

void BM_SegmentQuery(benchmark::State& state) {
    NullEngine engine;
    irr::scene::ISceneManager* smgr = engine.device->getSceneManager();
    const auto box = [&](const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
        const irr::core::vector3df a(lo.x, lo.y, lo.z), b(hi.x, hi.y, hi.z);
        return smgr->addCubeSceneNode(1.0f, nullptr, -1, (a + b) * 0.5f, {0, 0, 0}, b - a);
    };
    for (const zarScene::LayoutBox& b : zarScene::kRangeBoxes) zarIrr::AddLevelNode(box(b.min, b.max));
    for (const zarScene::LayoutTarget& t : zarScene::kRangeTargets)
        zarIrr::AddSolidNode(t.type, box({t.pos.x - t.extent.x, t.pos.y - t.extent.y, t.pos.z - t.extent.z},
                                         {t.pos.x + t.extent.x, t.pos.y + t.extent.y, t.pos.z + t.extent.z}));
    // The flame's own kind of segment: short steps from the muzzle across the range.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> yaw(-0.6f, 0.6f), reach(0.0f, 420.0f), step(4.0f, 12.0f);
    struct Segment {
        D3DXVECTOR3 start, end;
    };
    std::vector<Segment> segments(4096);
    for (Segment& s : segments) {
        const float a = yaw(rng), r = reach(rng), d = step(rng);
        s.start = {std::sin(a) * r, 34.0f - r * 0.035f, std::cos(a) * r};
        s.end = {s.start.x + std::sin(a) * d, s.start.y - d * 0.035f, s.start.z + std::cos(a) * d};
    }
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const Segment& s = segments[i++ & (segments.size() - 1)];
        D3DXVECTOR3 out;
        zarQSurfaceInfo surface;
        hits += zarQWorld_FindIntersection(&s.start, &s.end, &out, &surface, 1, ZARQ_HIT_MASK, ZARQ_HIT_MODE);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// Console output as usual, and the per-particle time of each frame row kept
// for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && items->second.value > 0)
                per_item_[run.run_name.function_name] = 1e9 / items->second.value;
        }
    }
    void PrintRatio() const {
        const auto ours = per_item_.find("integration_frame"), theirs = per_item_.find("irrlicht_particles");
        if (ours == per_item_.end() || theirs == per_item_.end()) return;
        std::printf("\nper particle: integration frame %.1f ns, Irrlicht's particle system %.1f ns: %.2fx "
                    "(target at most 0.5x)\n",
                    ours->second, theirs->second, ours->second / theirs->second);
    }

private:
    std::map<std::string, double> per_item_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RegisterBenchmark("integration_frame", BM_IntegrationFrame)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("irrlicht_particles", BM_IrrlichtParticles)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("segment_query", BM_SegmentQuery);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
