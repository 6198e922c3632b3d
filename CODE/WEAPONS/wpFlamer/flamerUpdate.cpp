// flamerUpdate.cpp - one simulation pass over a flame stream.
//
// Ages every particle, expires it into smoke or back to the pool, moves and
// spins the living ones, lets masters test their path, burns and freezes on a
// hit, keeps the selected particles' lights, and ends the stream when empty.
#include <cstdint>

#include "flamer_internal.h"
#include "wpFlamer.h"
#include "zarFastMath.h"

namespace {

// "Is n a multiple of rate" for the smoke selection. Zero has no non-zero
// multiples, so a rate of 0 selects chain position 0 alone and never divides.
inline bool IsMultiple(uint32_t n, uint32_t magnitude) {
    return magnitude == 0 ? n == 0 : n % magnitude == 0;
}

// The light selection tests an 8-bit id once per particle per pass, so it is
// done without a division: for id < 256 and 1 <= m <= 256,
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


} // namespace

void zarFlamerClass::UpdateParticles(flamer_client* client, zarQEntityRef* entity) {
    const uint32_t dticks = zarTimer_GetDeltaTicks(client->timer);
    const float dt = zarTimer_GetDeltaTime(client->timer);
    const int32_t local_only = zarQObj_GetVar(local_only_var);

    // Parameters cannot change during a pass; read them once.
    const uint32_t smoke_every = RateMagnitude(count);
    const IdSelector light_rule(dlight_rate);
    const bool can_smoke = smoke_shader_handle != nullptr;
    const float drag = viscosity;
    const float ang_drag = ang_viscosity;
    const float frozen_coeff = frozen_ang_coeff;
    const int32_t frozen_ticks = frozen_time;
    const float light_size = dlight_size;
    const uint32_t light_color = dlight_color;
    const uint32_t owner = client->owner;
    zarBlockPool* const pool = particle_pool;

    flamer_particle* prev = nullptr;
    uint32_t index = 0;
    bool moved = false;

    // Expiry and lights are the rare branches; marking them keeps the step
    // constants of the common path in registers across their engine calls.
    for (flamer_particle *p = client->head, *next; p != nullptr; p = next, ++index) {
        next = p->stream_next;
        p->age = HeldTicks(static_cast<int64_t>(p->age) + dticks);

        if (__builtin_expect(p->age > p->lifetime, 0)) {
            if (p->state == PARTICLE_SMOKE || !can_smoke || !IsMultiple(index, smoke_every)) {
                if (prev != nullptr)
                    prev->stream_next = next;
                else
                    client->head = next;
                if (client->tail == p) client->tail = prev;
                zarQWorld_DestroyEntity(p->light);
                pool->Free(AsElement(p));
                --client->num_particles;
                continue;
            }
            // Turn to smoke; the order of the six draws is part of the behaviour.
            p->state = PARTICLE_SMOKE;
            p->position.y += smoke_lift;
            p->vel.x *= smoke_inherit;
            p->vel.y *= smoke_inherit;
            p->vel.z *= smoke_inherit;
            p->vel.y += smoke_velocity * VariationFactor(smoke_velocity_var);
            p->age = 0;
            p->lifetime = ScaledTicks(smoke_duration, VariationFactor(smoke_duration_var));
            p->damage_scale = 0.0f;
            p->size_scale = VariationFactor(smoke_size_var);
            const float f = VariationFactor(smoke_ang_speed_var);
            p->ang_vel = RandomSign() * smoke_ang_speed * f;
            p->angle = RandomDegrees();
            prev = p;
            continue;
        }

        switch (p->state) {
        case PARTICLE_MASTER: {
            p->vel.x -= drag * p->vel.x * dt;
            p->vel.y -= drag * p->vel.y * dt;
            p->vel.z -= drag * p->vel.z * dt;
            D3DXVECTOR3 step = {p->vel.x * dt, p->vel.y * dt, p->vel.z * dt};
            D3DXVECTOR3 end = {p->position.x + step.x, p->position.y + step.y, p->position.z + step.z};
            D3DXVECTOR3 scratch;
            zarQSurfaceInfo surface{};
            if (zarQWorld_FindIntersection(&p->position, &end, &scratch, &surface, owner, ZARQ_HIT_MASK,
                                           ZARQ_HIT_MODE) == 0) {
                p->position = end;
                moved = true;
            } else {
                zarQEntityRef* const victim = surface.entity;
                if (surface.kind == ZARQSURF_ENTITY && victim != nullptr && local_only == 0 &&
                    (victim->type == ZARQTYPE_BURNABLE_A || victim->type == ZARQTYPE_BURNABLE_B)) {
                    zarQDamageInfo info{};
                    info.damage = zarDamageToInt(static_cast<float>(damage) * p->damage_scale);
                    if (info.damage < 1) info.damage = 1;
                    info.impulse = impulse;
                    info.rot_impulse = rot_impulse;
                    info.point = end;
                    info.dir = step;
                    FastNormalize(info.dir);
                    info.flags = ZARQDMG_FLAME;
                    info.reserved = 0;
                    info.signature = signature;
                    zarQWorld_SendMessage(victim, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), owner);
                }
                // Frozen on the spot: the particle never reaches the end of its step.
                p->state = PARTICLE_FROZEN;
                p->lifetime = HeldTicks(static_cast<int64_t>(p->age) + frozen_ticks);
                // The followers behind it are visited later in this pass, so
                // their ages here are still those before this frame.
                for (flamer_particle* q = next; q != nullptr && q->state == PARTICLE_FOLLOWER; q = q->stream_next) {
                    q->state = PARTICLE_FROZEN_FOLLOWER;
                    q->lifetime = HeldTicks(static_cast<int64_t>(q->age) + frozen_ticks);
                }
            }
            p->ang_vel -= ang_drag * p->ang_vel * dt;
            p->angle += p->ang_vel * dt;
            break;
        }
        case PARTICLE_FOLLOWER:
            p->vel.x -= drag * p->vel.x * dt;
            p->vel.y -= drag * p->vel.y * dt;
            p->vel.z -= drag * p->vel.z * dt;
            p->position.x += p->vel.x * dt;
            p->position.y += p->vel.y * dt;
            p->position.z += p->vel.z * dt;
            p->ang_vel -= ang_drag * p->ang_vel * dt;
            p->angle += p->ang_vel * dt;
            break;
        case PARTICLE_FROZEN:
        case PARTICLE_FROZEN_FOLLOWER:
            p->ang_vel -= ang_drag * p->ang_vel * dt;
            p->angle += p->ang_vel * frozen_coeff * dt;
            break;
        default: // PARTICLE_SMOKE: drifts, no drag
            p->position.x += p->vel.x * dt;
            p->position.y += p->vel.y * dt;
            p->position.z += p->vel.z * dt;
            p->angle += p->ang_vel * dt;
            break;
        }

        if (__builtin_expect(p->state != PARTICLE_SMOKE && light_rule.Selects(p->id), 0))
            zarQEffect_OmniLight2(&p->position, light_size, light_color, ZARQ_LIGHT_MODE, &p->light_anchor, &p->light);
        prev = p;
    }

    if (client->head == nullptr) {
        // The stream's data block goes with its entity: client is not touched after this.
        zarQWorld_DestroyEntity(entity);
        return;
    }
    if (moved) ProcessBox(client, entity);
}
