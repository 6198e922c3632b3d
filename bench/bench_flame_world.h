// bench_flame_world.h - the flamer's update and render rows' world: a flamer
// class with its particles in streams of kPerStream on the reference engine.
//
// Recording is off, so the engine's draw sink and logs do nothing, and the
// world is empty, so the engine's query is as cheap as it gets. Particles lie
// either in emission order (each stream's particles adjacent in the pool) or
// after churn (streams interleaved, half the particles freed at random and
// re-emitted into the holes the pool hands out last-in first-out).
#ifndef ZAR_BENCH_FLAME_WORLD_H
#define ZAR_BENCH_FLAME_WORLD_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "bench_contiguous.h"
#include "bench_rows.h"
#include "wpFlamer.h"
#include <zarq/host/zarEngineHost.h>

namespace zarBench {

constexpr int32_t kPerStream = 1000;

enum class Order { Emission, Churned };
// Followers only: the per-particle path. Masters: one master in ten, which
// also queries the (empty) world and refits each stream's box every pass.
enum class Mix { Followers, Masters };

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
        flamer_ = NewBenchFlamer();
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

} // namespace zarBench

#endif // ZAR_BENCH_FLAME_WORLD_H
