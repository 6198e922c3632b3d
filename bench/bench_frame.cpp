// bench_frame.cpp - one whole frame of many owners firing into a level: the
// engine's frame with the flamer's updates and draws in it, and where its time
// goes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_contiguous.h"
#include "bench_rows.h"
#include "wpFlamer.h"
#include <zarq/host/zarEngineHost.h>

namespace zarBench {
namespace {

// Where a frame's time goes, in milliseconds per frame: the frame is run by
// hand (firing, the update pass, the draw pass, each timed), and the engine
// calls of one recorded frame's update are asked again on their own.
struct FrameParts {
    double firing = 0, update = 0, queries = 0, messages = 0, lights = 0, draw = 0;
    double query_count = 0; // segment queries in one frame
    // The flamer's own update: the pass without the engine's calls in it.
    std::vector<std::pair<std::string, double>> Named() const {
        return {{"firing", firing},   {"flamer_update", std::max(0.0, update - queries - messages - lights)},
                {"queries", queries}, {"messages", messages},
                {"lights", lights},   {"draw", draw}};
    }
};

int32_t AddStream(zarQEntityRef* entity, void* context) {
    static_cast<std::vector<zarQEntityRef*>*>(context)->push_back(entity);
    return 1;
}

// Every stream's procedure gets the message, as the engine's frame delivers it.
void DeliverToStreams(uint32_t message) {
    std::vector<zarQEntityRef*> streams;
    zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, AddStream, &streams, 0);
    // Through the engine's delivery, as its frame sends them, so that each
    // procedure is one window for the engine's checks.
    for (zarQEntityRef* e : streams) zarQWorld_SendMessage(e, message, 0, 0);
}

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count() * 1e-6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The engine calls of one frame's update, asked again with nothing recorded.
void ReplayCallsNow(const std::vector<zarHost::IntersectionCall>& queries,
                    const std::vector<zarHost::ReceivedMessage>& messages,
                    const std::vector<zarHost::LightCall>& lights, FrameParts* parts) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    int32_t hits = 0;
    for (const zarHost::IntersectionCall& q : queries) {
        D3DXVECTOR3 out;
        zarQSurfaceInfo surface;
        hits += zarQWorld_FindIntersection(&q.start, &q.end, &out, &surface, q.owner, q.mask, q.mode);
    }
    benchmark::DoNotOptimize(hits);
    const auto t1 = Clock::now();
    for (const zarHost::ReceivedMessage& m : messages) {
        zarQDamageInfo damage = m.damage;
        zarQWorld_SendMessage(m.target, m.message, m.has_damage ? reinterpret_cast<intptr_t>(&damage) : m.param1,
                              m.param2);
    }
    const auto t2 = Clock::now();
    for (const zarHost::LightCall& l : lights) {
        zarQEntityRef* light = l.light;
        D3DXVECTOR3 anchor = l.pos;
        zarQEffect_OmniLight2(&l.pos, l.radius, l.color, l.mode, &anchor, &light);
    }
    const auto t3 = Clock::now();
    parts->queries = Milliseconds(t0, t1);
    parts->messages = Milliseconds(t1, t2);
    parts->lights = Milliseconds(t2, t3);
}

constexpr uint32_t kReplayMessage = 0x7F00u; // a message of its own

struct Replay {
    const std::vector<zarHost::IntersectionCall>* queries;
    const std::vector<zarHost::ReceivedMessage>* messages;
    const std::vector<zarHost::LightCall>* lights;
    FrameParts* parts;
};

int32_t ReplayProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
    (void)entity;
    (void)data;
    (void)param2;
    if (message != kReplayMessage) return 0; // its destroy message
    const Replay& r = *reinterpret_cast<const Replay*>(param1);
    ReplayCallsNow(*r.queries, *r.messages, *r.lights, r.parts);
    return 0;
}

// The same calls from inside an entity's procedure, as the frame makes them
// (the engine treats calls made during a dispatch as one window).
void ReplayCalls(const std::vector<zarHost::IntersectionCall>& queries,
                 const std::vector<zarHost::ReceivedMessage>& messages, const std::vector<zarHost::LightCall>& lights,
                 FrameParts* parts) {
    zarQEntityRef* const replayer = zarQWorld_CreateEntity(0, 0, 0);
    replayer->type = 0x7FFF0000u; // no type the frame's entities use
    replayer->proc = ReplayProc;
    Replay r = {&queries, &messages, &lights, parts};
    zarQWorld_SendMessage(replayer, kReplayMessage, reinterpret_cast<intptr_t>(&r), 0);
    zarQWorld_DestroyEntity(replayer);
}

template <class Fire>
FrameParts SplitFrames(Fire&& fire) {
    using Clock = std::chrono::steady_clock;
    constexpr int kFrames = 15;
    std::vector<double> firing, update, draw;
    for (int k = 0; k < kFrames; ++k) {
        const auto t0 = Clock::now();
        fire();
        const auto t1 = Clock::now();
        DeliverToStreams(ZARQMSG_UPDATE);
        const auto t2 = Clock::now();
        zarHost::ClearDrawList();
        DeliverToStreams(ZARQMSG_RENDER);
        const auto t3 = Clock::now();
        firing.push_back(Milliseconds(t0, t1));
        update.push_back(Milliseconds(t1, t2));
        draw.push_back(Milliseconds(t2, t3));
    }
    FrameParts parts;
    parts.firing = Median(firing);
    parts.update = Median(update);
    parts.draw = Median(draw);

    // One frame's update with the engine keeping its records of the calls.
    fire();
    zarHost::SetRecording(true);
    const size_t q0 = zarHost::Intersections().size(), m0 = zarHost::Messages().size();
    const size_t l0 = zarHost::LightCalls().size();
    DeliverToStreams(ZARQMSG_UPDATE);
    zarHost::SetRecording(false);
    const auto tail = [](const auto& all, size_t from) {
        return std::vector<typename std::decay_t<decltype(all)>::value_type>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    };
    const auto queries = tail(zarHost::Intersections(), q0);
    const auto messages = tail(zarHost::Messages(), m0);
    const auto lights = tail(zarHost::LightCalls(), l0);
    std::vector<FrameParts> replays(5);
    for (FrameParts& r : replays) ReplayCalls(queries, messages, lights, &r);
    std::vector<double> q, m, l;
    for (const FrameParts& r : replays) {
        q.push_back(r.queries);
        m.push_back(r.messages);
        l.push_back(r.lights);
    }
    parts.queries = Median(q);
    parts.messages = Median(m);
    parts.lights = Median(l);
    parts.query_count = static_cast<double>(queries.size());
    return parts;
}

// Owners firing every frame into a level of world boxes and burnable
// entities: the engine's frame (updates with their queries, messages and
// lights, then the draw) after every owner has fired once.
void BM_Frame(benchmark::State& state) {
    const int32_t owners = static_cast<int32_t>(state.range(0));
    const int32_t per_stream = static_cast<int32_t>(state.range(1));
    zarHost::Reset(7);
    zarHost::SetRecording(false);
    zarHost::SetFrameStep(kTicks, kDt);
    for (const char* name : {"flame_a", "flame_b", "smoke", "frozen"}) zarHost::RegisterShader(name);

    std::mt19937 rng(99);
    std::uniform_real_distribution<float> across(-2048.0f, 2048.0f), up(0.0f, 512.0f), side(8.0f, 64.0f);
    for (int i = 0; i < 1000; ++i) {
        const D3DXVECTOR3 lo = {across(rng), up(rng), across(rng)};
        zarHost::AddWorldBox(lo, {lo.x + side(rng), lo.y + side(rng), lo.z + side(rng)});
    }
    std::uniform_real_distribution<float> target(8.0f, 24.0f);
    for (int i = 0; i < 50; ++i) {
        // Size first, then place, as g++ made the two arguments: the order of
        // a call's arguments is the compiler's, the level is not.
        const D3DXVECTOR3 size = {target(rng), target(rng), target(rng)};
        const D3DXVECTOR3 at = {across(rng), up(rng), across(rng)};
        zarHost::SpawnEntity(i % 2 == 0 ? ZARQTYPE_BURNABLE_A : ZARQTYPE_BURNABLE_B, at, size);
    }

    zarFlamerClass* const flamer = NewFrameFlamer(owners, per_stream);

    std::vector<std::array<float, 16>> muzzles;
    std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
    for (int32_t i = 0; i < owners; ++i) {
        const float a = turn(rng), c = std::cos(a), s = std::sin(a);
        muzzles.push_back({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, across(rng), up(rng), across(rng), 1});
    }
    const auto frame = [&] {
        for (int32_t i = 0; i < owners; ++i) flamer->Fire(muzzles[static_cast<size_t>(i)].data(), static_cast<uint32_t>(i + 1), 1.0f);
        zarHost::RunFrame();
    };
    for (int32_t i = 0; i < per_stream / kPerFire + 40; ++i) frame(); // to the plateau, smoke included

    for (auto _ : state) frame();

    Items(state, flamer->particle_pool->used_count);
    state.counters["particles"] = static_cast<double>(flamer->particle_pool->used_count);
    const FrameParts parts = SplitFrames([&] {
        for (int32_t i = 0; i < owners; ++i) flamer->Fire(muzzles[static_cast<size_t>(i)].data(), static_cast<uint32_t>(i + 1), 1.0f);
    });
    for (const auto& part : parts.Named()) state.counters[part.first] = part.second;
    state.counters["query_calls"] = parts.query_count;
    zarHost::DestroyAllEntities();
    flamer->Release();
    delete flamer;
    zarHost::Reset(1);
}

} // namespace

void RegisterFrameRow() {
    benchmark::RegisterBenchmark("frame", BM_Frame)
        ->Args({64, 1000})
        ->ArgNames({"owners", "particles"})
        ->Unit(benchmark::kMillisecond);
}

} // namespace zarBench
