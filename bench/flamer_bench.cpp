// flamer_bench.cpp - the flamer's passes per particle against contiguous
// loops doing the same work, one whole frame of many owners, and the table of
// ratios that `make bench` prints after every row of this executable has run.
//
// Streams of 1,000 particles live on the reference engine with recording off,
// so the engine's draw sink and logs do nothing, in an empty world, so the
// engine's query is as cheap as it gets. Particles lie either in emission
// order (each stream's particles adjacent in the pool) or after churn (streams
// interleaved, half the particles freed at random and re-emitted into the
// holes the pool hands out last-in first-out).
//
// Every update and render row also reports "paired": the fastest of its passes
// against the fastest contiguous pass, run alternately after the timed loop.
// This machine's timings drift while a benchmark runs; the paired figure
// does not.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench_contiguous.h"
#include "bench_paired.h"
#include "wpFlamer.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/zarFastMath.h>

namespace {

constexpr int32_t kPerStream = 1000;
constexpr int32_t kPerFire = 10;
using zarBench::kDt;
using zarBench::kTicks;
using zarBench::Opaque;

enum class Order { Emission, Churned };
// Followers only: the per-particle path. Masters: one master in ten, which
// also queries the (empty) world and refits each stream's box every pass.
enum class Mix { Followers, Masters };

void Items(benchmark::State& state, int64_t per_iteration) {
    state.SetItemsProcessed(state.iterations() * per_iteration);
    state.counters["items"] = benchmark::Counter(static_cast<double>(per_iteration));
}

double Nanoseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

// A flamer class with n live particles in n / kPerStream streams.
class FlameWorld {
public:
    FlameWorld(int32_t n, Order order, Mix mix) {
        zarHost::Reset(1);
        zarHost::SetRecording(false);
        zarHost::SetFrameStep(kTicks, kDt);
        zarHost::RegisterShader("flame_a");
        zarHost::RegisterShader("flame_b");
        zarHost::RegisterShader("smoke");
        zarHost::RegisterShader("frozen");
        flamer_ = static_cast<zarFlamerClass*>(CreateObjClass());
        std::snprintf(flamer_->shader_names[0], sizeof flamer_->shader_names[0], "flame_a");
        std::snprintf(flamer_->shader_names[1], sizeof flamer_->shader_names[1], "flame_b");
        std::snprintf(flamer_->smoke_shader, sizeof flamer_->smoke_shader, "smoke");
        std::snprintf(flamer_->frozen_shader, sizeof flamer_->frozen_shader, "frozen");
        flamer_->max_particles = n;
        // Long lives and no drag: nothing expires or decays into denormals
        // across iterations.
        flamer_->duration = 1 << 30;
        flamer_->duration_var = 0;
        flamer_->velocity = 100.0f;
        flamer_->spread = 5.0f;
        flamer_->prestep_time = -1;
        flamer_->count = kPerFire;
        flamer_->master_rate = kPerFire;
        flamer_->AddRef();

        const int32_t stream_count = n / kPerStream > 0 ? n / kPerStream : 1;
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int32_t> pick(1, stream_count);
        if (order == Order::Emission) {
            for (int32_t s = 1; s <= stream_count; ++s)
                for (int32_t k = 0; k < n / stream_count / kPerFire; ++k) Fire(static_cast<uint32_t>(s));
        } else {
            FillRandomly(rng, pick);
            FreeHalf(rng);
            FillRandomly(rng, pick);
        }
        for (int32_t s = 1; s <= stream_count; ++s) {
            const auto found = streams_.find(static_cast<uint32_t>(s));
            if (found == streams_.end() || found->second == nullptr) continue;
            entities_.push_back(found->second);
            clients_.push_back(static_cast<flamer_client*>(zarQWorld_GetEntityData(found->second)));
        }
        if (mix == Mix::Followers)
            for (flamer_client* c : clients_)
                for (flamer_particle* p = c->head; p != nullptr; p = p->stream_next) p->state = PARTICLE_FOLLOWER;
        for (const flamer_client* c : clients_) live_ += c->num_particles;
    }
    ~FlameWorld() {
        zarHost::DestroyAllEntities();
        flamer_->Release();
        delete flamer_;
        zarHost::Reset(1);
    }
    FlameWorld(const FlameWorld&) = delete;
    FlameWorld& operator=(const FlameWorld&) = delete;

    void Update() {
        for (size_t i = 0; i < entities_.size(); ++i)
            flamer_->FlamerClientProc(entities_[i], clients_[i], ZARQMSG_UPDATE, 0, 0);
    }
    void Render() {
        for (size_t i = 0; i < entities_.size(); ++i)
            flamer_->FlamerClientProc(entities_[i], clients_[i], ZARQMSG_RENDER, 0, 0);
    }
    int64_t Live() const { return live_; }
    const std::vector<flamer_client*>& Clients() const { return clients_; }
    const zarFlamerClass& Flamer() const { return *flamer_; }

    // Ages, lifetimes and states spread over everything the render pass
    // draws: flames before, during and after growth, fading flames, frozen
    // particles fading out, smoke fading in, steady and fading out.
    void SpreadForDrawing() {
        for (flamer_client* c : clients_) {
            uint32_t i = 0;
            for (flamer_particle* p = c->head; p != nullptr; p = p->stream_next, ++i) {
                const int32_t k = static_cast<int32_t>((i * 2654435761u) >> 20) % 2000;
                if (i % 16 == 5) {
                    p->state = PARTICLE_FROZEN_FOLLOWER;
                    p->age = 600 + k;
                    p->lifetime = p->age + 1 + k % 500;
                } else if (i % 16 == 11) {
                    p->state = PARTICLE_SMOKE;
                    p->age = k % 500;
                    p->lifetime = 500;
                } else {
                    p->age = 500 + k;
                    p->lifetime = 2500;
                }
            }
        }
    }

private:
    void Fire(uint32_t owner) {
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(owner) * 100.0f, 0, 0, 1};
        zarQEntityRef* const e = flamer_->Fire(m, owner, 1.0f);
        if (e != nullptr) streams_[owner] = e;
    }
    void FillRandomly(std::mt19937& rng, std::uniform_int_distribution<int32_t>& pick) {
        while (flamer_->particle_pool->free_count > 0) Fire(static_cast<uint32_t>(pick(rng)));
    }
    // Scrambles the pool: every particle goes back with probability 1/2.
    void FreeHalf(std::mt19937& rng) {
        std::bernoulli_distribution coin(0.5);
        for (const auto& entry : streams_) {
            flamer_client* c = static_cast<flamer_client*>(zarQWorld_GetEntityData(entry.second));
            flamer_particle* prev = nullptr;
            for (flamer_particle *p = c->head, *next; p != nullptr; p = next) {
                next = p->stream_next;
                if (!coin(rng)) {
                    prev = p;
                    continue;
                }
                StreamUnlink(c, prev, p);
                zarQWorld_DestroyEntity(p->light);
                p->light = nullptr;
                flamer_->particle_pool->Free(AsElement(p));
            }
        }
    }

    zarFlamerClass* flamer_ = nullptr;
    std::map<uint32_t, zarQEntityRef*> streams_;
    std::vector<zarQEntityRef*> entities_;
    std::vector<flamer_client*> clients_;
    int64_t live_ = 0;
};

// ---- update ---------------------------------------------------------------------

using zarBench::ContiguousParticles;
using zarBench::PairedRatio;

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

// The render pass's per-sprite work over plain records: the same sprites, in
// the same order, with the same shader times, through the same engine calls.
// Everything that holds for a whole frame is worked out once, as a
// hand-written loop would.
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
        // Locals, so that they stay in registers across the engine's calls.
        const zarFlamerClass& f = f_;
        const float inv_grow = Inverse(f.grow_time), inv_fade = Inverse(f.fade_time);
        const float inv_frozen = Inverse(f.frozen_time);
        const float start_size = static_cast<float>(f.grow_from) * f.size * 0.01f;
        const float flame_size = f.size, frozen_size = f.frozen_size, smoke_size = f.smoke_size;
        const int32_t prestep = f.prestep_time, grow = f.grow_time, fade = f.fade_time;
        const int32_t smoke_in = f.smoke_grow, smoke_out = f.smoke_fade;
        const float smoke_out_ticks = static_cast<float>(smoke_out);
        const uint32_t flame_color = f.color, smoke_color = f.smoke_color;
        const Fade flame(f.color), frozen(f.frozen_color), smoke(f.smoke_color);
        zarQShader* const frozen_shader = f.frozen_shader_handle;
        zarQShader* const smoke_shader = f.smoke_shader_handle;
        zarQShader* flame_shaders[sizeof f.shader_handle / sizeof f.shader_handle[0]];
        std::memcpy(flame_shaders, f.shader_handle, sizeof flame_shaders);
        const float smoke_in_ticks = static_cast<float>(smoke_in);
        size_t at = 0;
        for (const size_t end : ends_) {
            for (; at < end; ++at) {
                const PlainSprite& s = sprites_[at];
                const int64_t age = s.age, lifetime = s.lifetime;
                if (s.state == PARTICLE_MASTER || s.state == PARTICLE_FOLLOWER) {
                    if (age <= prestep) continue;
                    const int64_t fade_start = lifetime - fade;
                    zarQShader_SetTime(Cap(static_cast<float>(age) * (1.0f / static_cast<float>(fade_start))));
                    float size = flame_size;
                    if (age < grow) {
                        const float g = static_cast<float>(age) * inv_grow;
                        size = (1.0f - g) * start_size + g * flame_size;
                    }
                    const uint32_t argb =
                        age > fade_start ? flame.At(static_cast<float>(lifetime - age) * inv_fade) : flame_color;
                    zarQShader_DrawSprite(flame_shaders[s.shader_slot], &s.position, size * s.size_scale, argb,
                                          s.angle, 0, 1.0f);
                } else if (s.state == PARTICLE_FROZEN || s.state == PARTICLE_FROZEN_FOLLOWER) {
                    const float w = static_cast<float>(lifetime - age) * inv_frozen;
                    zarQShader_SetTime(frozen_shader != nullptr ? Cap(1.0f - w) : 0.9f);
                    float size = frozen_size;
                    if (age < grow) {
                        const float g = static_cast<float>(age) * inv_grow;
                        size = (1.0f - g) * start_size + g * frozen_size;
                    }
                    zarQShader_DrawSprite(frozen_shader != nullptr ? frozen_shader : flame_shaders[s.shader_slot],
                                          &s.position, size * s.size_scale, frozen.At(w), s.angle, 0, 1.0f);
                } else {
                    uint32_t argb = smoke_color;
                    if (age < smoke_in)
                        argb = smoke.At(static_cast<float>(age) / smoke_in_ticks);
                    else if (age > lifetime - smoke_out)
                        argb = smoke.At(static_cast<float>(lifetime - age) / smoke_out_ticks);
                    zarQShader_DrawSprite(smoke_shader, &s.position, smoke_size * s.size_scale, argb, s.angle, 0,
                                          1.0f);
                }
            }
            zarQShader_SetTime(-1.0f);
        }
    }

private:
    // The bench's time parameters are never 0, so the plain reciprocal serves.
    static float Inverse(int32_t ticks) { return 1.0f / static_cast<float>(ticks); }
    // Shader times above 0.9, NaN and infinities draw at 0.9.
    static float Cap(float t) { return (t <= 0.9f && t >= -FLT_MAX) ? t : 0.9f; }
    // A colour fading from transparent to itself, its lerp inputs made once.
    struct Fade {
        D3DXCOLOR clear, full;
        explicit Fade(uint32_t argb) : clear(argb & 0x00FFFFFFu), full(argb) {}
        uint32_t At(float w) const {
            D3DXCOLOR out;
            D3DXColorLerp(&out, &clear, &full, w);
            return static_cast<uint32_t>(out);
        }
    };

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

// ---- one whole frame --------------------------------------------------------------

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
    return Nanoseconds(from, to) * 1e-6;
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
    for (int i = 0; i < 50; ++i)
        zarHost::SpawnEntity(i % 2 == 0 ? ZARQTYPE_BURNABLE_A : ZARQTYPE_BURNABLE_B,
                             {across(rng), up(rng), across(rng)}, {target(rng), target(rng), target(rng)});

    zarFlamerClass* flamer = static_cast<zarFlamerClass*>(CreateObjClass());
    std::snprintf(flamer->shader_names[0], sizeof flamer->shader_names[0], "flame_a");
    std::snprintf(flamer->shader_names[1], sizeof flamer->shader_names[1], "flame_b");
    std::snprintf(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
    std::snprintf(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
    // kPerFire particles a frame living per_stream / kPerFire frames: each
    // owner keeps about per_stream particles, a few more as smoke.
    flamer->count = kPerFire;
    flamer->master_rate = kPerFire;
    flamer->duration = static_cast<int32_t>(kTicks) * (per_stream / kPerFire) - 1;
    flamer->duration_var = 0;
    flamer->velocity = 300.0f;
    flamer->spread = 6.0f;
    flamer->max_particles = owners * (per_stream + per_stream / 4);
    flamer->AddRef();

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

// ---- the table ----------------------------------------------------------------

bool Colour() { return isatty(STDOUT_FILENO) != 0; }

// Console output as usual; then every row beside its anchor.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter()
        : ConsoleReporter(Colour() ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the row; it is reported
        // after the single runs and replaces them.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            Row row;
            row.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto items = run.counters.find("items");
            row.items = items != run.counters.end() ? items->second.value : 0.0;
            const auto paired = run.counters.find("paired");
            row.paired = paired != run.counters.end() ? paired->second.value : 0.0;
            for (const char* part : kFrameParts) {
                const auto found = run.counters.find(part);
                if (found != run.counters.end()) row.parts[part] = found->second.value;
            }
            const std::string name = run.run_name.str();
            if (rows_.find(name) == rows_.end()) order_.push_back(name);
            rows_[name] = row;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintTable() const {
        std::printf("\n%-34s %12s  %-24s %12s %7s %7s  %s\n", "row", "ns/item", "anchor", "ns/item", "ratio",
                    "paired", "target");
        for (const Line& line : Lines()) PrintLine(line);
    }

    // The same table in Markdown, as the README shows it; written to a
    // temporary name and renamed, so a stopped run leaves no half table.
    bool WriteMarkdown(const std::string& path) const {
        const std::string temporary = path + ".tmp";
        std::FILE* const out = std::fopen(temporary.c_str(), "w");
        if (out == nullptr) return false;
        std::fprintf(out, "| row | ns/item | anchor | anchor ns/item | ratio (paired) | target |\n");
        std::fprintf(out, "|---|---:|---|---:|---:|---|\n");
        for (const Line& line : Lines()) {
            const std::string row = line.part ? "&nbsp;&nbsp;" + line.row : "`" + line.row + "`";
            std::fprintf(out, "| %s | %s | %s | %s | %s | %s |\n", row.c_str(), Value(line).c_str(),
                         line.anchor.empty() ? "" : ("`" + line.anchor + "`").c_str(),
                         line.anchor.empty() ? "" : Fixed(line.anchor_value, 2).c_str(), Ratio(line).c_str(),
                         Verdicts(line).c_str());
        }
        const bool written = std::ferror(out) == 0;
        if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
            return false;
        }
        return true;
    }

private:
    static constexpr const char* kFrameParts[] = {"firing", "flamer_update", "queries", "messages", "lights",
                                                  "draw"};
    struct Row {
        double seconds = 0, items = 0, paired = 0;
        std::map<std::string, double> parts; // a frame's parts, ms per frame
        double PerItem() const { return items > 0 ? seconds * 1e9 / items : seconds * 1e9; }
    };
    // A target on the ratio: at most (row slower than its anchor) or at
    // least (anchor slower than the row, a speed-up).
    struct Target {
        double bound = 0;
        bool at_least = false;
        double ns = 0; // and at most this many ns per item, when set
    };

    static std::string Last(const std::string& name) { return name.substr(name.rfind('/') + 1); }
    static bool Starts(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

    // Anchor of a row, with the ratio's target; empty when it has none.
    static std::string AnchorOf(const std::string& name, Target* t) {
        const std::string n = Last(name);
        if (Starts(name, "update/")) {
            if (Starts(name, "update/masters/")) t->bound = 2.0;
            if (Starts(name, "update/churned") && n == "10000") t->bound = 2.0;
            if (Starts(name, "update/churned") && n == "100000") t->bound = 3.0;
            return "contiguous/" + n;
        }
        if (Starts(name, "render/")) {
            t->bound = 1.3;
            return "render_contiguous/" + n;
        }
        if (name == "pool/alloc_free" || name == "pool/churn") {
            t->bound = name == "pool/churn" ? 0.40 : 0.30;
            return name == "pool/churn" ? "malloc/churn" : "malloc/free";
        }
        if (name == "rsqrt/fast") {
            t->bound = 0.5;
            return "rsqrt/libm";
        }
        if (name == "engine/query/1000") {
            t->bound = 33.0;
            t->ns = 70.0;
            return "contiguous/1000";
        }
        if (name == "engine/draw_sprite") {
            t->bound = 1.0;
            return "contiguous/10000";
        }
        if (name == "engine/query/10000") return "engine/query/100";
        return std::string();
    }

    struct Verdict {
        std::string text; // "<= 1.5 ms", "<= 2.3x"
        bool met;
    };
    // One line of the table, its figures as numbers, so that the console and
    // the Markdown table say the same.
    struct Line {
        std::string row;
        double value = 0;
        bool ms = false;   // value in ms per frame, not ns per item
        bool part = false; // one of a frame's parts
        std::string anchor;
        double anchor_value = 0, ratio = 0, paired = 0;
        bool speed_up = false;
        std::vector<Verdict> verdicts;
    };

    static std::string Fixed(double v, int digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", digits, v);
        return text;
    }
    static std::string Value(const Line& line) { return line.ms ? Fixed(line.value, 3) + " ms" : Fixed(line.value, 2); }
    static std::string Ratio(const Line& line) {
        if (line.anchor.empty()) return std::string();
        std::string text = Fixed(line.ratio, 2) + "x";
        if (line.paired > 0) text += " (" + Fixed(line.paired, 2) + "x)";
        return text;
    }
    static std::string Verdicts(const Line& line) {
        std::string text;
        for (const Verdict& v : line.verdicts) {
            std::string bound = v.text;
            if (bound.rfind("<=", 0) == 0) bound = "\u2264" + bound.substr(2);
            if (bound.rfind(">=", 0) == 0) bound = "\u2265" + bound.substr(2);
            text += (text.empty() ? "" : ", ") + bound + (v.met ? " met" : " missed");
        }
        if (line.speed_up) text += "(speed-up)";
        return text;
    }

    void PrintLine(const Line& line) const {
        if (line.ms)
            std::printf("%-34s %9.3f ms/frame", ((line.part ? "  " : "") + line.row).c_str(), line.value);
        else
            std::printf("%-34s %12.2f", line.row.c_str(), line.value);
        if (!line.anchor.empty()) {
            char paired[16] = "";
            if (line.paired > 0) std::snprintf(paired, sizeof paired, "%6.2fx", line.paired);
            std::printf("  %-24s %12.2f %6.2fx %7s", line.anchor.c_str(), line.anchor_value, line.ratio, paired);
        }
        for (const Verdict& v : line.verdicts) {
            const char* on = Colour() ? (v.met ? "\033[32m" : "\033[31m") : "";
            const char* off = Colour() ? "\033[0m" : "";
            std::printf("  %s%s %s%s", on, v.text.c_str(), v.met ? "met" : "MISSED", off);
        }
        if (line.speed_up) std::printf("  (speed-up)");
        std::printf("\n");
    }

    std::vector<Line> Lines() const {
        std::vector<Line> lines;
        for (const std::string& name : order_) AddRow(name, rows_.at(name), &lines);
        return lines;
    }

    // The whole frame against 1.5 ms, and per particle against the flamer's
    // own update and draw per particle at 100,000; then its parts.
    void AddFrame(const std::string& name, const Row& row, std::vector<Line>* lines) const {
        Line frame;
        frame.row = name;
        frame.value = row.seconds * 1e3;
        frame.ms = true;
        frame.verdicts.push_back({"<= 1.5 ms", frame.value <= 1.5});
        lines->push_back(frame);
        const auto update = rows_.find("update/emission/100000");
        const auto render = rows_.find("render/emission/100000");
        if (update != rows_.end() && render != rows_.end() && row.items > 0) {
            Line per;
            per.row = name + "/per_particle";
            per.value = row.PerItem();
            per.anchor = "update+render/100000";
            per.anchor_value = update->second.PerItem() + render->second.PerItem();
            per.ratio = per.value / per.anchor_value;
            per.verdicts.push_back({"<= 2.3x", per.ratio <= 2.3});
            lines->push_back(per);
        }
        double named = 0;
        const auto add_part = [&](const std::string& part, double ms) {
            Line line;
            line.row = part;
            line.value = ms;
            line.ms = true;
            line.part = true;
            lines->push_back(line);
        };
        for (const char* part : kFrameParts) {
            const auto found = row.parts.find(part);
            if (found == row.parts.end()) continue;
            named += found->second;
            add_part(part, found->second);
        }
        if (!row.parts.empty()) add_part("rest", std::max(0.0, frame.value - named));
    }

    void AddRow(const std::string& name, const Row& row, std::vector<Line>* lines) const {
        if (Starts(name, "frame/")) {
            AddFrame(name, row, lines);
            return;
        }
        Line line;
        line.row = name;
        if (Starts(name, "demo/")) {
            line.value = row.seconds * 1e3;
            line.ms = true;
            lines->push_back(line);
            return;
        }
        line.value = row.PerItem();
        Target target;
        const std::string anchor = AnchorOf(name, &target);
        const auto found = anchor.empty() ? rows_.end() : rows_.find(anchor);
        if (found == rows_.end()) {
            lines->push_back(line);
            return;
        }
        line.anchor = anchor;
        line.anchor_value = found->second.PerItem();
        // Speed-ups read as "anchor / row", slow-downs as "row / anchor".
        line.ratio = target.at_least ? line.anchor_value / line.value : line.value / line.anchor_value;
        line.paired = row.paired;
        if (target.bound > 0) {
            const bool met = target.at_least ? line.ratio >= target.bound : line.ratio <= target.bound;
            char text[32];
            std::snprintf(text, sizeof text, "%s %.2gx", target.at_least ? ">=" : "<=", target.bound);
            line.verdicts.push_back({text, met});
            if (target.ns > 0) {
                std::snprintf(text, sizeof text, "<= %.0f ns", target.ns);
                line.verdicts.push_back({text, line.value <= target.ns});
            }
        } else {
            line.speed_up = target.at_least;
        }
        lines->push_back(line);
    }

    std::map<std::string, Row> rows_;
    std::vector<std::string> order_;
};

void Register() {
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
    benchmark::RegisterBenchmark("frame", BM_Frame)
        ->Args({64, 1000})
        ->ArgNames({"owners", "particles"})
        ->Unit(benchmark::kMillisecond);
}

// --table_markdown=PATH, taken out of the arguments before Google
// Benchmark reads them: where the Markdown table goes (asked: the flag was
// given, with or without a path).
std::string TakeMarkdownPath(int* argc, char** argv, bool* asked) {
    const char flag[] = "--table_markdown";
    std::string path;
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
        const size_t n = sizeof flag - 1;
        if (i > 0 && std::strncmp(argv[i], flag, n) == 0 && (argv[i][n] == '=' || argv[i][n] == '\0')) {
            *asked = true;
            path = argv[i][n] == '=' ? argv[i] + n + 1 : "";
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return path;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0)
            std::printf("flamer_bench: every row, then the table of ratios and targets\n"
                        "          [--table_markdown=<path>]  the table in Markdown as well\n");
    bool asked = false;
    const std::string markdown = TakeMarkdownPath(&argc, argv, &asked);
    if (asked && markdown.empty()) {
        std::fprintf(stderr, "flamer_bench: --table_markdown needs a path: --table_markdown=PATH\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    Register();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    if (!markdown.empty() && !reporter.WriteMarkdown(markdown)) {
        std::fprintf(stderr, "flamer_bench: %s: %s\n", markdown.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
