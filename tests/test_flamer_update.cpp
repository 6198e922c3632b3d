// One simulation pass over a flame stream: ageing, expiry and smoke, the state
// steps, collisions and burning, freezing, lights, removal and the stream's end.
#include <cmath>
#include <vector>

#include "flamer_fixture.h"
#include <zarq/zarFastMath.h>

namespace {

// Runs single simulation passes on a stream made by a real Fire call. The tests then overwrite
// particle fields by hand to set up a state, call Update once and compare.
class FlamerUpdateTest : public FlamerTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, since it provides the flamer whose settings are
        // changed below.
        FlamerTest::SetUp();
        // Emission without randomness in what the tests look at.
        flamer->duration_var = 0;
        flamer->velocity_var = 0;
        flamer->size_var = 0;
        flamer->ang_speed_var = 0;
        flamer->spread = 0.0f;
        flamer->start_range = 0.0f;
        flamer->start_range_min = 0.0f;
        flamer->velocity = 100.0f;
    }

    void LoadWith(bool smoke, bool frozen = false, bool sound = false) {
        // A false argument leaves the name as it is and does not clear it. A test that needs a
        // shader gone after an earlier load sets the empty name itself and reloads.
        if (smoke) SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, "smoke");
        if (frozen) SetText(flamer->frozen_shader, sizeof flamer->frozen_shader, "frozen");
        if (sound) SetText(flamer->flame_sound, sizeof flamer->flame_sound, "flame_loop");
        Load();
    }

    // n particles from one Fire call; indices that are multiples of
    // master_rate lead.
    zarQEntityRef* FireStream(int32_t n, int32_t master_rate, uint32_t owner = 7, D3DXVECTOR3 at = {0, 0, 0}) {
        // Both values stay on the class after the shot, and count also steers the smoke rule
        // during a later pass.
        flamer->count = n;
        flamer->master_rate = master_rate;
        float m[16];
        Muzzle(m, at);
        zarQEntityRef* stream = flamer->Fire(m, owner, 1.0f);
        // An expectation and not an assertion, because gtest's fatal assertions need a function
        // that returns void.
        EXPECT_NE(stream, nullptr);
        return stream;
    }

    // One master 15 units ahead, stepping 16 units along +z in the next pass.
    flamer_particle* AimedMaster(zarQEntityRef* stream) {
        flamer_particle* m = Client(stream)->head;
        // At the default step of 0.016 seconds the speed of 1000 covers 16 units, from z = 15 to z
        // = 31. That crosses the near face, at z = 20, of the targets the tests place at z = 30
        // with half extent 10.
        m->position = {0, 0, 15};
        m->vel = {0, 0, 1000};
        return m;
    }

    // Chain order matters to these tests: their indices are positions in the stream, and comparing
    // two results checks survivors and order together.
    static std::vector<flamer_particle*> Chain(const flamer_client* c) {
        std::vector<flamer_particle*> out;
        for (flamer_particle* p = c->head; p != nullptr; p = p->stream_next) out.push_back(p);
        return out;
    }

    // Calls the pass directly, without the message procedure. The pass may destroy the stream,
    // after which neither the entity nor its particles may be read.
    void Update(zarQEntityRef* stream) { FlamerTestAccess::UpdateParticles(*flamer, Client(stream), stream); }

    // Damage records that reached target from message number `from` on
    // (a new host entity may reuse an old one's address).
    static std::vector<zarHost::ReceivedMessage> MessagesTo(const zarQEntityRef* target, size_t from) {
        std::vector<zarHost::ReceivedMessage> out;
        const auto& all = zarHost::Messages();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].target == target) out.push_back(all[i]);
        return out;
    }
    // Leaves out damage messages without a record. The default start of 0 suits a test with one
    // target; loops that spawn several pass the message count taken before the spawn.
    static std::vector<zarQDamageInfo> DamageTo(const zarQEntityRef* target, size_t from = 0) {
        std::vector<zarQDamageInfo> out;
        for (const auto& m : MessagesTo(target, from))
            if (m.message == ZARQMSG_DAMAGE && m.has_damage) out.push_back(m.damage);
        return out;
    }
};

TEST_F(FlamerUpdateTest, ReadsTimerAndLocalOnlyOncePerPassTicksFirst) {
    LoadWith(false);
    zarQEntityRef* stream = FireStream(5, 10);
    // Skips the calls of loading and firing, which read n_LocalOnly as well.
    const size_t start = zarHost::CallLog().size();
    Update(stream);
    std::vector<std::string> timer_calls;
    size_t local_reads = 0;
    for (size_t i = start; i < zarHost::CallLog().size(); ++i) {
        const std::string& name = zarHost::CallLog()[i];
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test.
        if (name.rfind("zarTimer_", 0) == 0) timer_calls.push_back(name);
        local_reads += name == "zarQObj_GetVar";
    }
    // Five particles were simulated, yet each timer value and the variable were read once. All
    // particles of a pass thus share one time step and one local-only setting.
    EXPECT_EQ(timer_calls, (std::vector<std::string>{"zarTimer_GetDeltaTicks", "zarTimer_GetDeltaTime"}));
    EXPECT_EQ(local_reads, 1u);
}

// Drag scales the speed by 1 - viscosity x dt before the move. For 0.5 and 0.5 the factor is 0.75,
// so x speed 4 becomes 3 and x advances by 1.5; spin 6 becomes 4.5 and the angle goes from 10 to
// 12.25. In the last case the factor is 0.5 and the spin is not damped at all.
TEST_F(FlamerUpdateTest, FollowerDragMoveAndSpin) {
    struct Case {
        float viscosity, ang_viscosity, dt;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f},  // straight line at constant speed
        {0.5f, 0.5f, 0.5f},  // three quarters of the speed is kept
        {2.0f, 2.0f, 0.5f},  // viscosity x dt = 1: stopped in one step
        {0.25f, 0.0f, 2.0f}, // the same with a long step
    };
    LoadWith(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viscosity);
        zarQEntityRef* stream = FireStream(2, 10);
        flamer_particle* f = Chain(Client(stream))[1];
        ASSERT_EQ(f->state, PARTICLE_FOLLOWER);
        f->vel = {4.0f, -8.0f, 100.0f};
        f->ang_vel = 6.0f;
        f->angle = 10.0f;
        const D3DXVECTOR3 pos = f->position;
        flamer->viscosity = c.viscosity;
        flamer->ang_viscosity = c.ang_viscosity;
        // Ticks and seconds are set apart from each other. Ageing uses the ticks, which is why the
        // age is 20 in every case, while the motion uses dt.
        zarHost::SetFrameStep(20, c.dt);
        Update(stream);
        const float keep = 1.0f - c.viscosity * c.dt;
        EXPECT_FLOAT_EQ(f->vel.x, 4.0f * keep);
        EXPECT_FLOAT_EQ(f->vel.y, -8.0f * keep);
        EXPECT_FLOAT_EQ(f->vel.z, 100.0f * keep);
        // Moves with the velocity after drag.
        EXPECT_FLOAT_EQ(f->position.x, pos.x + 4.0f * keep * c.dt);
        EXPECT_FLOAT_EQ(f->position.z, pos.z + 100.0f * keep * c.dt);
        const float ang_vel = 6.0f * (1.0f - c.ang_viscosity * c.dt);
        EXPECT_FLOAT_EQ(f->ang_vel, ang_vel);
        EXPECT_FLOAT_EQ(f->angle, 10.0f + ang_vel * c.dt);
        EXPECT_EQ(f->age, 20);
        // Without this the next FireStream would feed the same owner's stream, and chain position
        // 1 would be the particle of the case before.
        zarQWorld_DestroyEntity(stream);
    }
}

// A master damps its velocity first and tests the segment that results. With a factor of 0.75,
// velocity (10, 0, 40) becomes (7.5, 0, 30), and half a second leads from x = 1 to 4.75 and from z
// = 3 to 18.
TEST_F(FlamerUpdateTest, MasterStepsFromDraggedVelocityAndMovesOnMiss) {
    LoadWith(false);
    zarQEntityRef* stream = FireStream(1, 10, 9, {1, 2, 3});
    flamer_particle* m = Client(stream)->head;
    m->vel = {10.0f, 0.0f, 40.0f};
    m->ang_vel = 6.0f;
    m->angle = 10.0f;
    flamer->viscosity = 0.5f;
    flamer->ang_viscosity = 0.5f;
    zarHost::SetFrameStep(16, 0.5f);
    const size_t before = zarHost::Intersections().size();
    Update(stream);
    ASSERT_EQ(zarHost::Intersections().size(), before + 1);
    const zarHost::IntersectionCall& call = zarHost::Intersections().back();
    EXPECT_FLOAT_EQ(call.start.x, 1.0f);
    EXPECT_FLOAT_EQ(call.start.z, 3.0f);
    EXPECT_FLOAT_EQ(call.end.x, 1.0f + 7.5f * 0.5f);
    EXPECT_FLOAT_EQ(call.end.z, 3.0f + 30.0f * 0.5f);
    // The stream's owner goes into the query along with the segment.
    EXPECT_EQ(call.owner, 9u);
    EXPECT_EQ(call.mask, 0xFFFFFFFFu);
    EXPECT_EQ(call.mode, 1);
    // With nothing hit, the master takes over the end point of the tested segment.
    EXPECT_FLOAT_EQ(m->position.x, call.end.x);
    EXPECT_FLOAT_EQ(m->position.z, call.end.z);
    EXPECT_EQ(m->state, PARTICLE_MASTER);
    // Then the spin: damped, and the angle advanced with the damped speed.
    EXPECT_FLOAT_EQ(m->ang_vel, 4.5f);
    EXPECT_FLOAT_EQ(m->angle, 10.0f + 4.5f * 0.5f);
}

// Neither kind moves like a flame. The frozen particle stays put and its spin drops from 4 to 3,
// with frozen_ang_coeff scaling how far the angle advances. The smoke keeps its full velocity and
// spin, so half a second adds (1, 4) to its position and 2 to its angle.
TEST_F(FlamerUpdateTest, FrozenSpinsDampedWithCoefficientAndSmokeDriftsWithoutDrag) {
    LoadWith(true);
    zarQEntityRef* stream = FireStream(2, 10);
    flamer_particle* frozen = Chain(Client(stream))[0];
    flamer_particle* smoke = Chain(Client(stream))[1];
    // States are set by hand. No master is left in the chain, so the pass should make no
    // intersection query.
    frozen->state = PARTICLE_FROZEN;
    frozen->vel = {0.0f, 0.0f, 50.0f};
    frozen->ang_vel = 4.0f;
    frozen->angle = 1.0f;
    smoke->state = PARTICLE_SMOKE;
    smoke->vel = {2.0f, 8.0f, 0.0f};
    smoke->ang_vel = 4.0f;
    smoke->angle = 1.0f;
    const D3DXVECTOR3 frozen_pos = frozen->position;
    const D3DXVECTOR3 smoke_pos = smoke->position;
    flamer->viscosity = 0.5f;
    flamer->ang_viscosity = 0.5f;
    zarHost::SetFrameStep(16, 0.5f);
    const size_t queries = zarHost::Intersections().size();
    Update(stream);

    EXPECT_FLOAT_EQ(frozen->position.z, frozen_pos.z);
    EXPECT_FLOAT_EQ(frozen->vel.z, 50.0f); // frozen keeps its velocity for the smoke
    EXPECT_FLOAT_EQ(frozen->ang_vel, 3.0f);
    EXPECT_FLOAT_EQ(frozen->angle, 1.0f + 3.0f * flamer->frozen_ang_coeff * 0.5f);
    EXPECT_FLOAT_EQ(smoke->vel.y, 8.0f);
    EXPECT_FLOAT_EQ(smoke->ang_vel, 4.0f);
    EXPECT_FLOAT_EQ(smoke->position.x, smoke_pos.x + 1.0f);
    EXPECT_FLOAT_EQ(smoke->position.y, smoke_pos.y + 4.0f);
    EXPECT_FLOAT_EQ(smoke->angle, 3.0f);
    EXPECT_EQ(zarHost::Intersections().size(), queries); // neither tests its path
}

// An expired flame turns to smoke if its chain position is a multiple of count, and is removed
// otherwise. Positions are those at the start of the pass: if removals shifted them, the particle
// at 3 would count as 1 once 1 and 2 were gone, and would be lost. A negative count selects like
// its absolute value.
TEST_F(FlamerUpdateTest, SmokeRuleCountsChainPositionsAtPassStart) {
    struct Case {
        int32_t count;
        bool smoke_shader;
        std::vector<bool> expired;    // per chain position
        std::vector<int32_t> survive; // chain positions left, in order
        std::vector<int32_t> smoke;   // of those, the ones now smoke
    };
    const std::vector<bool> all(7, true);
    const std::vector<bool> second_alive = {true, false, true, true, true, true, true};
    // Each case leaves at least one particle, so the stream and its client outlive the pass and
    // the list of survivors has a front and a back.
    const Case cases[] = {
        {3, true, all, {0, 3, 6}, {0, 3, 6}},
        // The live particle at position 1 still counts as a position.
        {3, true, second_alive, {0, 1, 3, 6}, {0, 3, 6}},
        {1, true, all, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}},
        {-3, true, all, {0, 3, 6}, {0, 3, 6}},
        // Zero has no multiple but itself.
        {0, true, all, {0}, {0}},
        {3, false, second_alive, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Reload so that the smoke shader is there or not.
        while (flamer->GetRefCount() > 0) flamer->Release();
        SetText(flamer->smoke_shader, sizeof flamer->smoke_shader, c.smoke_shader ? "smoke" : "");
        Load();
        ASSERT_EQ(flamer->smoke_shader_handle != nullptr, c.smoke_shader);
        zarQEntityRef* stream = FireStream(7, 10);
        flamer_client* client = Client(stream);
        const std::vector<flamer_particle*> before = Chain(client);
        // One pass ages a particle by 16 ticks, which exceeds a lifetime of 0 but is far below
        // 100000.
        for (size_t i = 0; i < before.size(); ++i) before[i]->lifetime = c.expired[i] ? 0 : 100000;
        // Changed after the shot, because count also sets the number of particles fired. All cases
        // start from the same seven.
        flamer->count = c.count;
        Update(stream);

        std::vector<flamer_particle*> expected;
        for (int32_t i : c.survive) expected.push_back(before[static_cast<size_t>(i)]);
        EXPECT_EQ(Chain(client), expected);
        EXPECT_EQ(client->num_particles, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(client->tail, expected.back());
        EXPECT_EQ(flamer->particle_pool->used_count, expected.size());
        for (int32_t i : c.smoke) {
            EXPECT_EQ(before[static_cast<size_t>(i)]->state, PARTICLE_SMOKE) << i;
            EXPECT_EQ(before[static_cast<size_t>(i)]->age, 0) << i;
        }
        zarQWorld_DestroyEntity(stream);
    }
}

TEST_F(FlamerUpdateTest, ExpiredSmokeIsAlwaysRemoved) {
    LoadWith(true);
    zarQEntityRef* stream = FireStream(2, 10);
    flamer_client* client = Client(stream);
    // The flame behind the smoke keeps the stream alive, so the chain can still be read after the
    // pass.
    flamer_particle* smoke = client->head;
    flamer_particle* flame = client->tail;
    smoke->state = PARTICLE_SMOKE;
    smoke->lifetime = 0; // position 0: the smoke rule would select it
    Update(stream);
    EXPECT_EQ(Chain(client), std::vector<flamer_particle*>{flame});
    EXPECT_EQ(client->head, flame);
    EXPECT_EQ(client->num_particles, 1);
}

// The draws go, in order, to velocity, duration, size, two for the spin and one for the angle. The
// upward speed is 4 x 0.25 inherited plus 20 x 2, which is 41; the lifetime is 500 x 0.5 = 250;
// the last value, 16384, is half of 32768 and gives half a turn.
TEST_F(FlamerUpdateTest, TurningToSmokeDrawsSixValuesInOrder) {
    LoadWith(true);
    zarQEntityRef* stream = FireStream(1, 10);
    flamer_particle* p = Client(stream)->head;
    // A frozen particle keeps its velocity, so there is something for smoke_inherit to scale: x
    // goes from 8 to 2 and z from 40 to 10.
    p->state = PARTICLE_FROZEN;
    p->lifetime = 0;
    p->vel = {8.0f, 4.0f, 40.0f};
    p->damage_scale = 0.7f;
    const D3DXVECTOR3 pos = p->position;
    const uint8_t slot = p->shader_slot, id = p->id;
    flamer->smoke_lift = 5.0f;
    flamer->smoke_inherit = 0.25f;
    flamer->smoke_velocity = 20.0f;
    flamer->smoke_duration = 500;
    // Each draw maps to a distinct result, so the order shows.
    flamer->smoke_velocity_var = 100; // r 32767: factor 2
    flamer->smoke_duration_var = 50;  // r 0: factor 0.5
    flamer->smoke_size_var = 50;      // r 32767: factor 1.5
    flamer->smoke_ang_speed_var = 0;  // factor 1 whatever r
    flamer->smoke_ang_speed = 3.0f;
    // Scripted after the shot, because emission draws random values too and would use these up.
    zarHost::ScriptRandom({32767, 0, 32767, 12345, 0, 16384});
    const uint64_t draws = zarHost::RandomDraws();
    const size_t lights = zarHost::LightCalls().size();
    Update(stream);

    EXPECT_EQ(zarHost::RandomDraws() - draws, 6u);
    EXPECT_EQ(p->state, PARTICLE_SMOKE);
    EXPECT_FLOAT_EQ(p->position.y, pos.y + 5.0f);
    EXPECT_FLOAT_EQ(p->position.z, pos.z); // no movement in the pass that converts
    EXPECT_FLOAT_EQ(p->vel.x, 2.0f);
    EXPECT_NEAR(p->vel.y, 1.0f + 40.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p->vel.z, 10.0f);
    EXPECT_EQ(p->age, 0);
    EXPECT_NEAR(p->lifetime, 250, 1);
    // Smoke carries no damage, whatever scale the flame had.
    EXPECT_EQ(p->damage_scale, 0.0f);
    EXPECT_NEAR(p->size_scale, 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ(p->ang_vel, -3.0f);
    EXPECT_FLOAT_EQ(p->angle, 180.0f);
    EXPECT_EQ(p->shader_slot, slot);
    EXPECT_EQ(p->id, id);
    EXPECT_EQ(zarHost::LightCalls().size(), lights); // no light in the converting pass
}

// A smoke lifetime beyond the int range stops at the range's end instead of
// being an undefined conversion; values in range keep the truncated product.
TEST_F(FlamerUpdateTest, SmokeLifetimeIsHeldAtTheIntRange) {
    struct Case {
        int32_t smoke_duration, smoke_duration_var;
        uint32_t r_duration; // the second of the six draws
        int32_t lifetime;
    };
    // The variation maps r = 0 to 1 - var/100 and r = 32767 to 1 + var/100. The last case is 1000
    // x 0.5 = 500, and the fourth would be -2^32, which is held at the lower end.
    const Case cases[] = {
        {INT32_MAX, 0, 0, INT32_MAX},      // 2^31 as a float: one past the range
        {INT32_MAX, 100, 32767, INT32_MAX}, // twice that
        {INT32_MIN, 0, 0, INT32_MIN},      // exactly the range's lower end
        {INT32_MIN, 100, 32767, INT32_MIN},
        {1000, 0, 0, 1000},
        {1000, 50, 0, 500},
    };
    LoadWith(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.smoke_duration << " var " << c.smoke_duration_var);
        flamer->smoke_duration = c.smoke_duration;
        flamer->smoke_duration_var = c.smoke_duration_var;
        zarQEntityRef* stream = FireStream(1, 10);
        flamer_particle* p = Client(stream)->head;
        // Confirms the flame's own lifetime, which the 5000 ticks set below must exceed in a
        // single pass.
        ASSERT_EQ(p->lifetime, 2500);
        zarHost::ScriptRandom({16384, c.r_duration, 16384, 16384, 16384, 16384});
        zarHost::SetFrameStep(5000, 0.016f);
        Update(stream);
        ASSERT_EQ(p->state, PARTICLE_SMOKE);
        EXPECT_EQ(p->age, 0);
        EXPECT_EQ(p->lifetime, c.lifetime);
        zarQWorld_DestroyEntity(stream);
    }
}

// Ages and frozen lifetimes stop at the int range: a huge frame expires a
// particle instead of wrapping its age below its lifetime.
TEST_F(FlamerUpdateTest, AgesAndFrozenLifetimesAreHeldAtTheIntRange) {
    LoadWith(false);
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 30}, {10, 10, 10});
    zarQEntityRef* stream = FireStream(3, 2); // master, follower, master
    const std::vector<flamer_particle*> c = Chain(Client(stream));
    // Only the first master is aimed at the target; the other one is moved 100 units aside, so it
    // flies on and is still a master at the end.
    flamer_particle* m = AimedMaster(stream);
    m->age = INT32_MAX - 10;
    m->lifetime = INT32_MAX;
    c[1]->age = INT32_MAX - 20;
    c[1]->lifetime = INT32_MAX;
    c[2]->position = {100, 0, 0};
    c[2]->lifetime = INT32_MAX;
    flamer->frozen_time = 500;
    zarHost::SetFrameStep(16, 0.016f);
    Update(stream);
    // Frozen with age + frozen_time beyond the range: the longest life there is.
    ASSERT_EQ(m->state, PARTICLE_FROZEN);
    EXPECT_EQ(m->age, INT32_MAX);
    EXPECT_EQ(m->lifetime, INT32_MAX);
    ASSERT_EQ(c[1]->state, PARTICLE_FROZEN_FOLLOWER);
    EXPECT_EQ(c[1]->lifetime, INT32_MAX);
    // Frozen by the master in front of it but aged in its own turn: INT32_MAX - 20 + 16.
    EXPECT_EQ(c[1]->age, INT32_MAX - 4);

    // A frame of 2^31 - 1 ticks: ages stop at the end of the range.
    c[1]->lifetime = 1000;
    zarHost::SetFrameStep(static_cast<uint32_t>(INT32_MAX), 0.016f);
    Update(stream);
    EXPECT_EQ(Chain(Client(stream)), (std::vector<flamer_particle*>{m, c[2]}));
    EXPECT_EQ(m->age, INT32_MAX);
    EXPECT_EQ(c[2]->age, INT32_MAX);
    EXPECT_EQ(c[2]->state, PARTICLE_MASTER);
}

// A particle is lit when its id is a multiple of the rate. The sign of the rate is ignored, and a
// rate of 0 or one above 255 leaves id 0 alone. Rate 85 gives 0, 85, 170 and 255.
TEST_F(FlamerUpdateTest, LightsFollowIdAndRate) {
    struct Case {
        int32_t rate;
        std::vector<uint8_t> ids;
    };
    std::vector<uint8_t> every(256);
    for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i);
    const Case cases[] = {
        {100, {0, 100, 200}}, {-100, {0, 100, 200}}, {0, {0}},  {300, {0}},
        {128, {0, 128}},      {85, {0, 85, 170, 255}}, {1, every},
    };
    LoadWith(false);
    flamer->dlight_size = 60.0f;
    flamer->dlight_color = 0xFF8040C0u;
    // 256 particles use each value of the 8-bit id once, so a list of ids names the lit particles
    // without doubt.
    zarQEntityRef* stream = FireStream(256, 1000);
    const std::vector<flamer_particle*> chain = Chain(Client(stream));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        flamer->dlight_rate = c.rate;
        const size_t start = zarHost::LightCalls().size();
        Update(stream);
        std::vector<uint8_t> lit;
        for (size_t i = start; i < zarHost::LightCalls().size(); ++i) {
            const zarHost::LightCall& call = zarHost::LightCalls()[i];
            EXPECT_EQ(call.radius, 60.0f);
            EXPECT_EQ(call.color, 0xFF8040C0u);
            EXPECT_EQ(call.mode, 1);
            // The log records the light and not its particle, so the id is found through the
            // pointer the particle holds.
            for (const flamer_particle* p : chain)
                if (p->light == call.light) {
                    lit.push_back(p->id);
                    // The light is placed after the move: its position is the one the particle has
                    // at the end of the pass.
                    EXPECT_FLOAT_EQ(call.pos.z, p->position.z);
                }
        }
        EXPECT_EQ(lit, c.ids);
    }
    // Each lit particle keeps one light however often it is updated.
    EXPECT_EQ(zarHost::LiveLightCount(), 256u);
}

TEST_F(FlamerUpdateTest, SmokeKeepsItsLightUntilRemoved) {
    LoadWith(true);
    zarQEntityRef* stream = FireStream(1, 10);
    flamer_particle* p = Client(stream)->head;
    // The stream's first particle has id 0, which is a multiple of any rate, so this pass lights
    // it.
    Update(stream);
    ASSERT_NE(p->light, nullptr);
    // Saved because the particle has gone back to the pool by the time the light is checked for
    // the last time.
    zarQEntityRef* light = p->light;
    p->lifetime = 0;
    Update(stream); // turns to smoke
    ASSERT_EQ(p->state, PARTICLE_SMOKE);
    const size_t calls = zarHost::LightCalls().size();
    Update(stream);
    // Not even a call to move the light: once its particle is smoke the light exists but is no
    // longer updated.
    EXPECT_EQ(zarHost::LightCalls().size(), calls);
    EXPECT_EQ(p->light, light);
    EXPECT_TRUE(zarHost::IsAlive(light));
    p->lifetime = 0;
    Update(stream); // removed, and the stream with it
    EXPECT_FALSE(zarHost::IsAlive(light));
    EXPECT_EQ(zarHost::LiveLightCount(), 0u);
}

TEST_F(FlamerUpdateTest, RemovalRelinksAndDestroysLightEvenWhenNull) {
    struct Case {
        std::vector<int32_t> remove;
        std::vector<int32_t> keep;
    };
    // Covers the removal of the head, of a middle particle, of the tail and of both ends in one
    // pass, since each changes different links. A new tail must also end the chain with a null
    // link.
    const Case cases[] = {{{0}, {1, 2}}, {{1}, {0, 2}}, {{2}, {0, 1}}, {{0, 2}, {1}}};
    LoadWith(false);
    for (const Case& c : cases) {
        zarQEntityRef* stream = FireStream(3, 10);
        flamer_client* client = Client(stream);
        const std::vector<flamer_particle*> before = Chain(client);
        // Kept particles reach their lifetime exactly: only exceeding it expires.
        for (flamer_particle* p : before) p->lifetime = 16;
        for (int32_t i : c.remove) before[static_cast<size_t>(i)]->lifetime = 0;
        // Taken anew for each case, because destroying the stream at the end of a case adds to the
        // same count.
        const size_t destroys = Calls("zarQWorld_DestroyEntity");
        const uint32_t used = flamer->particle_pool->used_count;
        Update(stream);
        std::vector<flamer_particle*> expected;
        for (int32_t i : c.keep) expected.push_back(before[static_cast<size_t>(i)]);
        EXPECT_EQ(Chain(client), expected);
        EXPECT_EQ(client->head, expected.front());
        EXPECT_EQ(client->tail, expected.back());
        EXPECT_EQ(client->tail->stream_next, nullptr);
        EXPECT_EQ(client->num_particles, static_cast<int32_t>(expected.size()));
        // One destroy call per removed particle, whether or not it ever had a light.
        EXPECT_EQ(Calls("zarQWorld_DestroyEntity") - destroys, c.remove.size());
        EXPECT_EQ(flamer->particle_pool->used_count, used - c.remove.size());
        for (int32_t i : c.remove) EXPECT_FALSE(flamer->particle_pool->Owns(AsElement(before[static_cast<size_t>(i)])));
        zarQWorld_DestroyEntity(stream);
    }
}

// Damage is damage x scale, cut to an integer, raised to at least 1 and held at the int range: 10
// x 2.55 = 25.5 sends 25, and 10 x 0 still sends 1. The target's type must equal one of the
// burnable types; a word that combines both gets nothing.
TEST_F(FlamerUpdateTest, BurnSendsOneDamageRecordToBurnableTypesOnly) {
    struct Case {
        uint32_t type;
        int32_t damage;
        float scale;
        int32_t sent; // damage sent, 0 for none
    };
    const Case cases[] = {
        {ZARQTYPE_BURNABLE_B, 10, 0.05f, 1}, // 0.5 truncates to 0, raised to 1
        {ZARQTYPE_BURNABLE_A, 10, 1.0f, 10},
        {ZARQTYPE_BURNABLE_A, 10, 2.55f, 25},
        {ZARQTYPE_BURNABLE_B, 10, 0.0f, 1},
        {ZARQTYPE_BURNABLE_A, INT32_MAX, 1.0f, INT32_MAX}, // beyond the int range: held at its end, not wrapped
        {ZARQTYPE_BURNABLE_A | ZARQTYPE_BURNABLE_B, 10, 1.0f, 0},
        {0x1u, 10, 1.0f, 0},
    };
    LoadWith(false);
    flamer->impulse = 150.0f;
    flamer->rot_impulse = 7.0f;
    flamer->signature = 1234;
    flamer->frozen_time = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Marks where this case's messages begin. Targets are destroyed and spawned again in the
        // loop, so the address alone does not tell them apart.
        const size_t from = zarHost::Messages().size();
        zarQEntityRef* target = zarHost::SpawnEntity(c.type, {0, 0, 30}, {10, 10, 10});
        flamer->damage = c.damage;
        zarQEntityRef* stream = FireStream(1, 10, 7, {0, 0, 0});
        flamer_particle* m = Client(stream)->head;
        m->damage_scale = c.scale;
        m->position = {1.0f, 0.0f, 15.0f};
        m->vel = {0.0f, 0.0f, 1000.0f};
        m->age = 200;
        zarHost::SetFrameStep(16, 0.016f);
        Update(stream);

        EXPECT_EQ(m->state, PARTICLE_FROZEN);
        // A master's frozen lifetime starts from its age after this frame's step, 200 + 16, plus
        // frozen_time.
        EXPECT_EQ(m->lifetime, 216 + 300);
        EXPECT_FLOAT_EQ(m->position.z, 15.0f); // stays where it was
        const std::vector<zarQDamageInfo> sent = DamageTo(target, from);
        if (c.sent == 0) {
            EXPECT_TRUE(MessagesTo(target, from).empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            const zarQDamageInfo& d = sent[0];
            EXPECT_EQ(d.damage, c.sent);
            EXPECT_EQ(d.impulse, 150.0f);
            EXPECT_EQ(d.rot_impulse, 7.0f);
            EXPECT_FLOAT_EQ(d.point.x, 1.0f);
            EXPECT_FLOAT_EQ(d.point.z, 15.0f + 1000.0f * 0.016f); // the unobstructed end
            D3DXVECTOR3 dir = {0.0f, 0.0f, 1000.0f * 0.016f};
            // The expected direction goes through the same normalising function as the flamer's,
            // so the two can be compared exactly and any rounding cancels out.
            FastNormalize(dir);
            EXPECT_EQ(d.dir.x, dir.x);
            EXPECT_EQ(d.dir.z, dir.z);
            EXPECT_EQ(d.flags, ZARQDMG_FLAME);
            EXPECT_EQ(d.padding, 0);
            EXPECT_EQ(d.reserved, 0);
            EXPECT_EQ(d.signature, 1234);
            EXPECT_EQ(MessagesTo(target, from)[0].param2, 7u);
        }
        Update(stream); // a frozen particle never tests or burns again
        EXPECT_EQ(DamageTo(target, from).size(), sent.size());
        zarQWorld_DestroyEntity(stream);
        // A target left behind would stand in the way of the next case's shot, as they all share
        // one place.
        zarQWorld_DestroyEntity(target);
    }
}

TEST_F(FlamerUpdateTest, WorldGeometryOnlyFreezes) {
    LoadWith(false);
    zarHost::AddWorldBox({-50, -50, 20}, {50, 50, 40});
    zarQEntityRef* stream = FireStream(1, 10);
    flamer_particle* m = AimedMaster(stream);
    // The segment from z = 15 to 31 enters the box at 20. The world is no entity, so the particle
    // freezes but there is nobody to send damage to.
    Update(stream);
    EXPECT_EQ(m->state, PARTICLE_FROZEN);
    EXPECT_EQ(Calls("zarQWorld_SendMessage"), 0u);
}

// The target is burnable and is hit, so the local-only setting alone holds the message back. The
// visible effect, freezing, stays the same.
TEST_F(FlamerUpdateTest, LocalOnlyFreezesWithoutMessage) {
    LoadWith(false);
    zarHost::SetVar("n_LocalOnly", 1);
    zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 30}, {10, 10, 10});
    zarQEntityRef* stream = FireStream(1, 10);
    flamer_particle* m = AimedMaster(stream);
    Update(stream);
    EXPECT_EQ(m->state, PARTICLE_FROZEN);
    EXPECT_TRUE(zarHost::MessagesTo(target).empty());
}

TEST_F(FlamerUpdateTest, HitFreezesTheUnbrokenRunOfFollowersBehind) {
    LoadWith(false);
    flamer->frozen_time = 500;
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 30}, {10, 10, 10});
    zarQEntityRef* stream = FireStream(5, 3); // master, follower, follower, master, follower
    const std::vector<flamer_particle*> c = Chain(Client(stream));
    const uint8_t states[] = {PARTICLE_MASTER, PARTICLE_FOLLOWER, PARTICLE_FOLLOWER, PARTICLE_MASTER,
                              PARTICLE_FOLLOWER};
    for (size_t i = 0; i < c.size(); ++i) {
        ASSERT_EQ(c[i]->state, states[i]);
        // Distinct ages make each lifetime traceable to its particle: 100 + 16 + 500 for the
        // master, then 101 + 500 and 102 + 500 for the followers.
        c[i]->age = 100 + static_cast<int32_t>(i);
        c[i]->vel = {0, 0, 1000};
    }
    c[0]->position = {0, 0, 15}; // only the first master meets the target
    c[0]->ang_vel = 50.0f;
    c[0]->angle = 10.0f;
    // Keeps the rest 100 units to the side, so the second master misses and its state shows where
    // the freezing stopped.
    for (size_t i = 1; i < c.size(); ++i) c[i]->position = {100, 0, static_cast<float>(i)};
    const D3DXVECTOR3 held = c[1]->position;
    Update(stream);

    EXPECT_EQ(c[0]->state, PARTICLE_FROZEN);
    EXPECT_EQ(c[0]->lifetime, 116 + 500);
    // The master that freezes still ends its step with a full spin.
    EXPECT_FLOAT_EQ(c[0]->angle, 10.0f + 50.0f * 0.016f);
    EXPECT_EQ(c[1]->state, PARTICLE_FROZEN_FOLLOWER);
    EXPECT_EQ(c[2]->state, PARTICLE_FROZEN_FOLLOWER);
    // Their lifetimes start from their ages before this frame's step.
    EXPECT_EQ(c[1]->lifetime, 101 + 500);
    EXPECT_EQ(c[2]->lifetime, 102 + 500);
    EXPECT_EQ(c[1]->age, 117);
    EXPECT_FLOAT_EQ(c[1]->position.z, held.z); // frozen in the same pass: no move
    // The walk ends at the next master, so the follower behind that one keeps its state and the
    // lifetime it was emitted with.
    EXPECT_EQ(c[3]->state, PARTICLE_MASTER);
    EXPECT_EQ(c[4]->state, PARTICLE_FOLLOWER);
    EXPECT_EQ(c[4]->lifetime, flamer->duration);
}

TEST_F(FlamerUpdateTest, FreezeWalkStopsAtAnyOtherState) {
    LoadWith(true);
    zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 30}, {10, 10, 10});
    for (const uint8_t between : {PARTICLE_FROZEN, PARTICLE_FROZEN_FOLLOWER, PARTICLE_SMOKE}) {
        SCOPED_TRACE(static_cast<int>(between));
        zarQEntityRef* stream = FireStream(4, 10); // master and three followers
        const std::vector<flamer_particle*> c = Chain(Client(stream));
        c[0]->position = {0, 0, 15};
        c[0]->vel = {0, 0, 1000};
        // Put between two followers. The one in front of it must freeze and the one behind must
        // not, although both came from the same shot.
        c[2]->state = between;
        for (size_t i = 1; i < c.size(); ++i) c[i]->position = {100, 0, 0};
        Update(stream);
        EXPECT_EQ(c[0]->state, PARTICLE_FROZEN);
        EXPECT_EQ(c[1]->state, PARTICLE_FROZEN_FOLLOWER);
        EXPECT_EQ(c[2]->state, between);
        EXPECT_EQ(c[3]->state, PARTICLE_FOLLOWER);
        // The next state needs a fresh chain of four, and a shot by the same owner would only
        // lengthen this one.
        zarQWorld_DestroyEntity(stream);
    }
}

TEST_F(FlamerUpdateTest, LastRemovalDestroysStreamWithoutRefittingTheBox) {
    LoadWith(false, false, true);
    zarQEntityRef* stream = FireStream(3, 10);
    // Without a smoke shader an expired particle cannot turn to smoke, so a lifetime of 0 empties
    // the stream in one pass.
    for (flamer_particle* p : Chain(Client(stream))) p->lifetime = 0;
    const size_t positions = Calls("zarQSound_SetStreamPosition");
    Update(stream);
    // From here on the pointer serves only as a key into the host's records; the entity it named
    // is gone.
    EXPECT_FALSE(zarHost::IsAlive(stream));
    EXPECT_EQ(zarHost::DestroyMessagesTo(stream), 1u);
    // A refit of the emptied stream would have moved its sound, so an unchanged count shows that
    // the pass ended with the destruction.
    EXPECT_EQ(Calls("zarQSound_SetStreamPosition"), positions);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    EXPECT_EQ(flamer->particle_pool->used_count, 0u);
}

// A refit moves the stream's sound, so SetStreamPosition calls stand for refits here and the class
// is loaded with a sound. Followers and smoke that move do not cause one, nor does a master that
// freezes on its hit.
TEST_F(FlamerUpdateTest, BoxIsRefittedOnlyWhenAMasterMovedFreely) {
    enum Mover { FollowersAndSmoke, FreeMaster, HittingMaster };
    LoadWith(true, false, true);
    for (const Mover mover : {FollowersAndSmoke, FreeMaster, HittingMaster}) {
        SCOPED_TRACE(static_cast<int>(mover));
        zarQEntityRef* target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 0, 30}, {10, 10, 10});
        zarQEntityRef* stream = FireStream(3, 10);
        const std::vector<flamer_particle*> c = Chain(Client(stream));
        // The target stands there in all three cases, so the start decides the outcome: from -200
        // the master reaches -184 and touches nothing, while from 15 it runs into the target.
        c[0]->position = {0, 0, mover == HittingMaster ? 15.0f : -200.0f};
        c[0]->vel = {0, 0, 1000};
        if (mover == FollowersAndSmoke) c[0]->state = PARTICLE_SMOKE;
        c[1]->vel = {0, 0, 1000};
        c[2]->vel = {0, 0, 1000};
        // Counted after the shot, because Fire fits the box and places the sound itself.
        const size_t positions = Calls("zarQSound_SetStreamPosition");
        Update(stream);
        const size_t refits = Calls("zarQSound_SetStreamPosition") - positions;
        EXPECT_EQ(refits, mover == FreeMaster ? 1u : 0u);
        if (mover == FreeMaster) {
            // The single master is the one particle the box is fitted to, so the stream's centre
            // is where that master ended up.
            EXPECT_FLOAT_EQ(stream->pos.z, c[0]->position.z);
        }
        zarQWorld_DestroyEntity(stream);
        zarQWorld_DestroyEntity(target);
    }
}

} // namespace
