// A long churned run of five owners pinned to one hash: every particle of every
// stream after every frame (chain order, pool slot and every field's bits),
// every sprite drawn, shader time, light, query, damage message, console line
// and engine call. The pool runs dry and refills over and over, so chains are
// scattered through it by the pool's reuse order; masters hit walls and
// burnable entities, particles freeze, turn to smoke and expire.
//
// The same run with the walks' look-ahead misled before every frame must give
// the same hash.
//
// kGoldenHash was printed by this test (it prints the value it got on a
// mismatch) when built against the plug-in sources before the passes were
// reworked for speed; any change to what the passes compute or call, or in
// which order, changes it.
#include <cstring>
#include <string>
#include <vector>

#include "flamer_fixture.h"

namespace {

constexpr uint64_t kGoldenHash = 0x62dd45de4c704f06ull;
constexpr int32_t kFrames = 300;
constexpr int32_t kFiringFrames = 190;
constexpr uint32_t kOwners = 5;

// FNV-1a over the bytes of each value fed in.
class Hash {
public:
    template <class T>
    void Add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (const unsigned char b : bytes) Byte(b);
    }
    void Add(const D3DXVECTOR3& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    void Add(const std::string& s) {
        Add(static_cast<uint64_t>(s.size()));
        for (const char c : s) Byte(static_cast<unsigned char>(c));
    }
    uint64_t value() const { return h_; }

private:
    void Byte(unsigned char b) {
        h_ ^= b;
        h_ *= 0x100000001b3ull;
    }
    uint64_t h_ = 0xcbf29ce484222325ull;
};

class FlamerGoldenRunTest : public FlamerTest {
protected:
    void SetUp() override {
        FlamerTest::SetUp();
        SetText(flamer->shader_names[1], sizeof flamer->shader_names[1], "flame_b");
        SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
        SetText(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
        flamer->max_particles = 500;
        flamer->count = 6;
        flamer->master_rate = 3;
        flamer->duration = 600;
        flamer->duration_var = 30;
        flamer->velocity = 300.0f;
        flamer->velocity_var = 20;
        flamer->spread = 8.0f;
        flamer->start_range = 25.0f;
        flamer->start_range_min = 5.0f;
        flamer->size_var = 25;
        flamer->ang_speed = 40.0f;
        flamer->ang_speed_var = 25;
        flamer->viscosity = 0.6f;
        flamer->ang_viscosity = 0.3f;
        flamer->frozen_ang_coeff = 0.2f;
        flamer->frozen_time = 150;
        flamer->grow_time = 200;
        flamer->grow_from = 25;
        flamer->fade_time = 150;
        flamer->prestep_time = 30;
        flamer->size = 10.0f;
        flamer->frozen_size = 14.0f;
        flamer->smoke_size = 20.0f;
        flamer->color = 0xC0FF8030u;
        flamer->frozen_color = 0xF0FFFFA0u;
        flamer->smoke_color = 0x90404040u;
        flamer->smoke_grow = 60;
        flamer->smoke_fade = 120;
        flamer->smoke_duration = 300;
        flamer->smoke_duration_var = 25;
        flamer->smoke_velocity = 20.0f;
        flamer->smoke_velocity_var = 25;
        flamer->smoke_lift = 2.0f;
        flamer->smoke_inherit = 0.3f;
        flamer->smoke_size_var = 25;
        flamer->smoke_ang_speed = 15.0f;
        flamer->smoke_ang_speed_var = 25;
        flamer->dlight_rate = 5;
        flamer->dlight_size = 60.0f;
        flamer->dlight_color = 0xFFFF8000u;
        flamer->damage = 12;
        Load();

        // Walls and targets at different distances in front of the owners.
        zarHost::AddWorldBox({-200, -50, 140}, {200, 50, 160});
        zarHost::AddWorldBox({300, -50, -40}, {320, 50, 400});
        Spawn(ZARQTYPE_BURNABLE_A, {0, 0, 60}, {8, 8, 8});
        Spawn(ZARQTYPE_BURNABLE_B, {100, 5, 90}, {10, 10, 10});
        Spawn(0x1000u, {-100, 0, 70}, {10, 10, 10});
        Spawn(ZARQTYPE_BURNABLE_A, {200, 0, 30}, {6, 12, 6});
    }

    void Spawn(uint32_t type, D3DXVECTOR3 pos, D3DXVECTOR3 extent) {
        targets_.push_back(zarHost::SpawnEntity(type, pos, extent));
    }
    // Host entities by spawn order; streams and lights by a stable name.
    int64_t Named(const zarQEntityRef* e) const {
        if (e == nullptr) return -1;
        for (size_t i = 0; i < targets_.size(); ++i)
            if (targets_[i] == e) return static_cast<int64_t>(i);
        return e->type == ZARQTYPE_LIGHT ? 1000 : 2000;
    }

    void FireOwner(uint32_t owner, int32_t frame) {
        // Owners stand in a row and turn a little from frame to frame.
        const float turn = 0.05f * static_cast<float>((frame + static_cast<int32_t>(owner) * 7) % 9 - 4);
        const float m[16] = {1, 0, -turn, 0, 0, 1, 0, 0, turn, 0, 1, 0,
                             static_cast<float>(owner) * 60.0f - 150.0f, 0, 0, 1};
        float muzzle[16];
        std::memcpy(muzzle, m, sizeof m);
        flamer->Fire(muzzle, owner, 0.5f + 0.25f * static_cast<float>(owner % 3));
    }

    void HashStreams(Hash& h) const {
        const zarBlockPool* pool = flamer->particle_pool;
        for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT)) {
            const flamer_client* c = Client(e);
            h.Add(c->owner);
            h.Add(c->num_particles);
            h.Add(c->next_id);
            h.Add(e->pos);
            h.Add(e->extent);
            for (const flamer_particle* p = c->head; p != nullptr; p = p->stream_next) {
                const uintptr_t offset =
                    reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(pool->block);
                h.Add(static_cast<uint64_t>(offset / pool->element_size));
                h.Add(p->state);
                h.Add(p->shader_slot);
                h.Add(p->id);
                h.Add(p->position);
                h.Add(p->vel);
                h.Add(p->age);
                h.Add(p->lifetime);
                h.Add(p->damage_scale);
                h.Add(p->size_scale);
                h.Add(p->ang_vel);
                h.Add(p->angle);
                h.Add(p->light_anchor);
                h.Add(p->light != nullptr);
            }
        }
    }

    // Everything the engine recorded since the last call.
    void HashRecords(Hash& h) {
        const auto& draws = zarHost::DrawList();
        h.Add(static_cast<uint64_t>(draws.size()));
        for (const zarHost::SpriteDraw& d : draws) {
            h.Add(d.shader_name);
            h.Add(d.pos);
            h.Add(d.size);
            h.Add(d.color);
            h.Add(d.rotation);
            h.Add(d.arg6);
            h.Add(d.arg7);
            h.Add(d.time);
        }
        const auto& times = zarHost::ShaderTimes();
        for (; times_ < times.size(); ++times_) h.Add(times[times_]);
        const auto& lights = zarHost::LightCalls();
        for (; lights_ < lights.size(); ++lights_) {
            h.Add(lights[lights_].pos);
            h.Add(lights[lights_].radius);
            h.Add(lights[lights_].color);
            h.Add(lights[lights_].mode);
        }
        const auto& queries = zarHost::Intersections();
        for (; queries_ < queries.size(); ++queries_) {
            const zarHost::IntersectionCall& q = queries[queries_];
            h.Add(q.start);
            h.Add(q.end);
            h.Add(q.owner);
            h.Add(q.hit);
            h.Add(q.surface.kind);
            h.Add(Named(q.surface.entity));
        }
        const auto& messages = zarHost::Messages();
        for (; messages_ < messages.size(); ++messages_) {
            const zarHost::ReceivedMessage& m = messages[messages_];
            h.Add(Named(m.target));
            h.Add(m.message);
            h.Add(m.param2);
            h.Add(m.has_damage);
            if (!m.has_damage) continue;
            h.Add(m.damage.damage);
            h.Add(m.damage.impulse);
            h.Add(m.damage.rot_impulse);
            h.Add(m.damage.point);
            h.Add(m.damage.dir);
            h.Add(m.damage.flags);
            h.Add(m.damage.signature);
        }
        const auto& console = zarHost::ConsoleLines();
        for (; console_ < console.size(); ++console_) h.Add(console[console_].text);
        const auto& calls = zarHost::CallLog();
        for (; calls_ < calls.size(); ++calls_) h.Add(calls[calls_]);
    }

    // Before a frame: every particle's look-ahead hint made up, and every
    // chain taken for scattered or in order by the toss of a coin.
    void Mislead(uint32_t* seed) const {
#if ZARQ_POINTER_64
        const auto next = [seed] {
            *seed ^= *seed << 13;
            *seed ^= *seed >> 17;
            *seed ^= *seed << 5;
            return *seed;
        };
        const uint32_t pool_bytes = flamer->particle_pool->capacity * flamer->particle_pool->element_size;
        for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT)) {
            flamer_client* const c = Client(e);
            c->far_appends = (next() & 1u) != 0 ? kFarAppends : 0u;
            for (flamer_particle* p = c->head; p != nullptr; p = p->stream_next)
                p->chain_ahead = (next() & 1u) != 0 ? next() % pool_bytes : next();
        }
#else
        (void)seed;
#endif
    }

    struct Outcome {
        uint64_t hash;
        size_t frozen_seen, smoke_seen, scattered_seen, in_order_seen;
    };
    Outcome Run(bool mislead) {
        Hash h;
        Outcome out{};
        uint32_t seed = 2463534242u;
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            // Uneven frame steps, so ages cross their limits at different passes.
            zarHost::SetFrameStep(12u + static_cast<uint32_t>(frame % 4) * 4u,
                                  0.012f + 0.002f * static_cast<float>(frame % 3));
            if (frame < kFiringFrames)
                for (uint32_t owner = 1; owner <= kOwners; ++owner)
                    if ((frame * 7 + static_cast<int32_t>(owner) * 3) % 5 < 3) FireOwner(owner, frame);
            if (mislead) {
                // The test's own look-ups stay out of the engine's call log.
                zarHost::SetRecording(false);
                Mislead(&seed);
                zarHost::SetRecording(true);
            }
            zarHost::RunFrame();
            HashStreams(h);
            HashRecords(h);
            for (zarQEntityRef* e : zarHost::Entities(ZARQTYPE_WEAPON_CLIENT)) {
                const flamer_client* const c = Client(e);
                (StreamIsScattered(c) ? out.scattered_seen : out.in_order_seen) += 1;
                for (const flamer_particle* p = c->head; p != nullptr; p = p->stream_next) {
                    out.frozen_seen += p->state == PARTICLE_FROZEN || p->state == PARTICLE_FROZEN_FOLLOWER;
                    out.smoke_seen += p->state == PARTICLE_SMOKE;
                }
            }
        }
        out.hash = h.value();
        return out;
    }

    std::vector<zarQEntityRef*> targets_;
    size_t times_ = 0, lights_ = 0, queries_ = 0, messages_ = 0, console_ = 0, calls_ = 0;
};

TEST_F(FlamerGoldenRunTest, ChurnedRunMatchesTheRecordedHash) {
    const Outcome run = Run(false);
    // The run reaches every path it is meant to pin, both walks along the
    // chain included.
    EXPECT_GT(run.frozen_seen, 0u);
    EXPECT_GT(run.smoke_seen, 0u);
#if ZARQ_POINTER_64
    EXPECT_GT(run.scattered_seen, 0u);
    EXPECT_GT(run.in_order_seen, 0u);
#endif
    EXPECT_NE(zarHost::ConsoleText().find("failed to allocate particle"), std::string::npos);
    EXPECT_FALSE(zarHost::LightCalls().empty());
    size_t damage = 0;
    for (const auto& m : zarHost::Messages()) damage += m.has_damage;
    EXPECT_GT(damage, 0u);
    // Every stream ran out and ended itself.
    EXPECT_TRUE(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).empty());

    EXPECT_EQ(run.hash, kGoldenHash) << "hash 0x" << std::hex << run.hash;
}

// The walks' look-ahead only ever prefetches: hints to anywhere in or out of
// the pool, and chains taken for scattered or in order at random, change
// nothing that is computed or called.
TEST_F(FlamerGoldenRunTest, MisleadingLookAheadChangesNothing) {
    const Outcome run = Run(true);
    EXPECT_EQ(run.hash, kGoldenHash) << "hash 0x" << std::hex << run.hash;
}

} // namespace
