// flamerUpdate.cpp - one simulation pass over a flame stream.
//
// Ages every particle, expires it into smoke or back to the pool, moves and
// spins the living ones, lets masters test their path, burns and freezes on a
// hit, keeps the selected particles' lights, and ends the stream when empty.
#include <cstdint>

#include "flamer_internal.h"
#include "wpFlamer.h"
#include <zarq/zarFastMath.h>
#include "zarVec3.h"

namespace {

// IsMultipleOfRate for the light selection, which tests an 8-bit id once per
// particle per pass, so it is done without a division: for id < 256 and
// 1 <= m <= 256,
// q = (id * (65536 / m + 1)) >> 16 is exactly id / m. Rates of 0 or above 255
// leave id 0 as the only multiple, which m = 256 expresses.
struct IdSelector {
    uint32_t m;
    uint32_t magic;
    explicit IdSelector(int32_t rate) {
        const uint32_t magnitude = RateMagnitude(rate);
        m = (magnitude == 0 || magnitude > 256u) ? 256u : magnitude;
        magic = 65536u / m + 1u;
    }
    bool Selects(uint32_t id) const { return id - ((id * magic) >> 16) * m == 0; }
};

// One pass over one stream: the frame's step and the parameters that cannot
// change during it, read once at its start, and what the pass found out.
struct update_pass {
    zarFlamerClass& flamer;
    flamer_client* client;
    float dt;
    int32_t local_only;
    int32_t smoke_rate;
    IdSelector light_rule;
    bool can_smoke;
    float drag;
    float ang_drag;
    float frozen_coeff;
    int32_t frozen_ticks;
    float light_size;
    uint32_t light_color;
    uint32_t owner;
    zarBlockPool* pool;
    bool moved; // a master moved freely: the box needs refitting
    // Leading and frozen particles in chain order: the box ProcessBox would
    // fit, gathered on the way.
    flamer_bounds bounds;
};

// The particle's age after this frame's ticks.
inline void Age(flamer_particle* p, uint32_t dticks) { p->age = HeldTicks(static_cast<int64_t>(p->age) + dticks); }

// Takes p, where the walk stands, out of the stream and gives it back to the
// pool; its light goes first, since the element is reused at once.
template <class Step>
void Remove(update_pass& pass, Step step, flamer_particle* p) {
    step.Unlink(pass.client, p);
    zarQWorld_DestroyEntity(p->light);
    pass.pool->Free(AsElement(p));
}

// An expired particle restarts as smoke; the order of the six draws is part of
// the behaviour.
void TurnToSmoke(const zarFlamerClass& f, flamer_particle* p) {
    p->state = PARTICLE_SMOKE;
    p->position.y += f.smoke_lift;
    p->vel = zarVec3Scale(p->vel, f.smoke_inherit);
    p->vel.y += f.smoke_velocity * VariationFactor(f.smoke_velocity_var);
    p->age = 0;
    p->lifetime = ScaledTicks(f.smoke_duration, VariationFactor(f.smoke_duration_var));
    p->damage_scale = 0.0f;
    p->size_scale = VariationFactor(f.smoke_size_var);
    const float factor = VariationFactor(f.smoke_ang_speed_var);
    p->ang_vel = RandomSign() * f.smoke_ang_speed * factor;
    p->angle = RandomDegrees();
}

// An expired particle: smoke when the smoke rule picks its place in the
// chain, else removed. True when it stays in the chain. Out of line, like the
// other rare branches of the walk.
template <class Step>
__attribute__((noinline)) bool Expire(update_pass& pass, Step step, flamer_particle* p) {
    if (p->state == PARTICLE_SMOKE || !pass.can_smoke || !IsMultipleOfRate(step.Position(), pass.smoke_rate)) {
        Remove(pass, step, p);
        return false;
    }
    TurnToSmoke(pass.flamer, p);
    return true;
}

// Drag on the velocity at the start of the step: vel -= viscosity * vel * dt.
inline void Drag(flamer_particle* p, float drag, float dt) {
    p->vel = zarVec3Sub(p->vel, zarVec3Scale(zarVec3Scale(p->vel, drag), dt));
}

// Damped spin, the angle advanced with the damped speed.
inline void Spin(flamer_particle* p, float ang_drag, float dt) {
    p->ang_vel -= ang_drag * p->ang_vel * dt;
    p->angle += p->ang_vel * dt;
}

// Sends the struck entity its damage record when it is of a burnable type.
void Burn(const update_pass& pass, const flamer_particle* p, const zarQSurfaceInfo& surface, const D3DXVECTOR3& step,
          const D3DXVECTOR3& end) {
    zarQEntityRef* const victim = surface.entity;
    if (surface.kind != ZARQSURF_ENTITY || victim == nullptr || pass.local_only != 0 ||
        (victim->type != ZARQTYPE_BURNABLE_A && victim->type != ZARQTYPE_BURNABLE_B))
        return;
    const zarFlamerClass& f = pass.flamer;
    zarQDamageInfo info{};
    info.damage = zarDamageToInt(static_cast<float>(f.damage) * p->damage_scale);
    if (info.damage < 1) info.damage = 1;
    info.impulse = f.impulse;
    info.rot_impulse = f.rot_impulse;
    info.point = end;
    info.dir = step;
    FastNormalize(info.dir);
    info.flags = ZARQDMG_FLAME;
    info.reserved = 0;
    info.signature = f.signature;
    zarQWorld_SendMessage(victim, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), pass.owner);
}

// A master that hit freezes on the spot (it never reaches the end of its
// step), and so does the unbroken run of followers behind it.
void Freeze(const update_pass& pass, flamer_particle* p) {
    p->state = PARTICLE_FROZEN;
    p->lifetime = HeldTicks(static_cast<int64_t>(p->age) + pass.frozen_ticks);
    // The followers are visited later in this pass, so their ages here are
    // still those before this frame.
    StreamFollowersAfter(p, [&](flamer_particle* q) {
        q->state = PARTICLE_FROZEN_FOLLOWER;
        q->lifetime = HeldTicks(static_cast<int64_t>(q->age) + pass.frozen_ticks);
    });
}

// A master that struck something: the damage, then the freeze. Out of line,
// so that the free step saves no registers for it.
__attribute__((noinline)) void Strike(const update_pass& pass, flamer_particle* p, const zarQSurfaceInfo& surface,
                                      const D3DXVECTOR3& step, const D3DXVECTOR3& end) {
    Burn(pass, p, surface, step, end);
    Freeze(pass, p);
}

// A master: drag, then its step tested against the world, then spin. Inlined
// into the scattered walk, where its call and saved registers were most of
// what a master cost beyond the query.
__attribute__((always_inline)) inline void StepMaster(update_pass& pass, flamer_particle* p) {
    Drag(p, pass.drag, pass.dt);
    const D3DXVECTOR3 step = zarVec3Scale(p->vel, pass.dt);
    const D3DXVECTOR3 end = zarVec3Add(p->position, step);
    D3DXVECTOR3 scratch;
    zarQSurfaceInfo surface{};
    if (__builtin_expect(zarQWorld_FindIntersection(&p->position, &end, &scratch, &surface, pass.owner,
                                                    ZARQ_HIT_MASK, ZARQ_HIT_MODE) == 0,
                         1)) {
        p->position = end;
        pass.moved = true;
    } else {
        Strike(pass, p, surface, step, end);
    }
    Spin(p, pass.ang_drag, pass.dt);
}

// The same step out of line, for the walk in pool order, whose common path
// keeps more in registers without it.
__attribute__((noinline)) void StepMasterOutOfLine(update_pass& pass, flamer_particle* p) { StepMaster(pass, p); }

// A follower moves blindly with its dragged velocity.
inline void StepFollower(flamer_particle* p, float drag, float ang_drag, float dt) {
    Drag(p, drag, dt);
    p->position = zarVec3Madd(p->position, p->vel, dt);
    Spin(p, ang_drag, dt);
}

// A frozen particle only spins, slowed by the frozen coefficient.
inline void StepFrozen(const update_pass& pass, flamer_particle* p) {
    p->ang_vel -= pass.ang_drag * p->ang_vel * pass.dt;
    p->angle += p->ang_vel * pass.frozen_coeff * pass.dt;
}

// Smoke drifts and turns without drag of either kind.
inline void StepSmoke(const update_pass& pass, flamer_particle* p) {
    p->position = zarVec3Madd(p->position, p->vel, pass.dt);
    p->angle += p->ang_vel * pass.dt;
}

// Keeps the light of a selected flame particle where the particle is.
inline void Light(const update_pass& pass, flamer_particle* p) {
    zarQEffect_OmniLight2(&p->position, pass.light_size, pass.light_color, ZARQ_LIGHT_MODE, &p->light_anchor,
                          &p->light);
}

// The step, light and box of a frozen or smoke particle. Out of line, so
// that the loop of followers and masters keeps its constants in registers.
__attribute__((noinline)) void StepOther(update_pass& pass, flamer_particle* p) {
    switch (p->state) {
    case PARTICLE_FROZEN:
    case PARTICLE_FROZEN_FOLLOWER:
        StepFrozen(pass, p);
        break;
    default: // PARTICLE_SMOKE
        StepSmoke(pass, p);
        break;
    }
    if (p->state != PARTICLE_SMOKE && pass.light_rule.Selects(p->id)) Light(pass, p);
    // Nothing later in the pass moves p or changes its state: its place in
    // the box is final.
    if (BoundsTheBox(p)) pass.bounds.Add(p->position);
}

// The followers' step constants, copies that stay in registers.
struct follower_step {
    uint32_t dticks;
    float dt;
    float drag;
    float ang_drag;
    IdSelector light_rule;
};

// One particle's frame: its age, then expiry or the step of its state, its
// light and its place in the box. True when it stays in the chain. Expiry,
// lights and every state but follower are the rare branches; marking them
// keeps the common path's constants in registers across their engine calls.
template <class Step>
__attribute__((always_inline)) inline bool Advance(update_pass& pass, const follower_step& f, flamer_particle* p,
                                                   const Step& step) {
    Age(p, f.dticks);
    if (__builtin_expect(p->age > p->lifetime, 0)) {
        // No step and no light in the pass that expires it.
        return Expire(pass, step, p);
    }
    if (__builtin_expect(p->state == PARTICLE_FOLLOWER, 1)) {
        StepFollower(p, f.drag, f.ang_drag, f.dt);
        if (__builtin_expect(f.light_rule.Selects(p->id), 0)) Light(pass, p);
    } else if (p->state == PARTICLE_MASTER) {
        if constexpr (Step::kHinted)
            StepMaster(pass, p);
        else
            StepMasterOutOfLine(pass, p);
        if (__builtin_expect(f.light_rule.Selects(p->id), 0)) Light(pass, p);
        // Nothing later in the pass moves p or changes its state: its place
        // in the box is final.
        if (BoundsTheBox(p)) pass.bounds.Add(p->position);
    } else {
        StepOther(pass, p);
    }
    return true;
}

} // namespace

void zarFlamerClass::UpdateParticles(flamer_client* client, zarQEntityRef* entity) {
    const uint32_t dticks = zarTimer_GetDeltaTicks(client->timer);
    const float dt = zarTimer_GetDeltaTime(client->timer);
    const int32_t local_only = zarQObj_GetVar(local_only_var);
    update_pass pass = {*this,
                        client,
                        dt,
                        local_only,
                        count,
                        IdSelector(dlight_rate),
                        smoke_shader_handle != nullptr,
                        viscosity,
                        ang_viscosity,
                        frozen_ang_coeff,
                        frozen_time,
                        dlight_size,
                        dlight_color,
                        client->owner,
                        particle_pool,
                        false,
                        flamer_bounds()};
    const follower_step follower = {dticks, dt, viscosity, ang_viscosity, pass.light_rule};

    // Inlined into the walk, so that the step's constants stay in registers.
    const auto advance = [&](flamer_particle* p, const auto& step) __attribute__((always_inline)) {
        return Advance(pass, follower, p, step);
    };
    StreamWalk<stream_walk_mode::updating>(client, particle_pool, advance);

    if (StreamIsEmpty(client)) {
        // The stream's data block goes with its entity: client is not touched after this.
        zarQWorld_DestroyEntity(entity);
        return;
    }
    if (pass.moved) FitStreamBox(*this, client, entity, pass.bounds);
}
