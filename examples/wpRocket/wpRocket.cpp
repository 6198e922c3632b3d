// wpRocket.cpp - a small rocket launcher on the weapon base.
//
// Fire launches a rocket entity from the muzzle along its z axis at the base's
// velocity; each update moves it one step, pulled down by gravity, and tests
// the step against the world. On impact, or when its fuse runs out, it calls
// the base's Explode, whose splash pass hurts everything near the point.
#include <cstdint>
#include <type_traits>

#include <zarq/zarWeaponClass.h>

namespace {

// The rocket's own parameters, one table: member, name, default.
#define WP_ROCKET_PARAMS(X)                                                      \
    X(int32_t, fuse_time, 3000)   /* ticks a rocket flies before it blows up */  \
    X(float, gravity, 0.0f)       /* downward pull per step, units per step^2 */ \
    X(float, rocket_size, 2.0f)   /* half extent of the rocket's box */

struct rocket_client;

class zarRocketClass : public zarWeaponClass {
public:
    zarRocketClass() {
        velocity = 600.0f;
        damage = 40;
        splash_radius = 50;
        splash_damage = 100;
#define WP_ROCKET_REGISTER(type, member, value) AddParam(NewParam(#member, KindOf<type>(), &member, -1));
        WP_ROCKET_PARAMS(WP_ROCKET_REGISTER)
#undef WP_ROCKET_REGISTER
    }

    zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale) override;

    // Moves the rocket one step; explodes and destroys it on impact or at the
    // end of its fuse.
    void Fly(zarQEntityRef* entity, rocket_client* rocket);

#define WP_ROCKET_FIELD(type, member, value) type member = value;
    WP_ROCKET_PARAMS(WP_ROCKET_FIELD)
#undef WP_ROCKET_FIELD

private:
    template <typename T>
    static constexpr int32_t KindOf() {
        static_assert(std::is_same<T, int32_t>::value || std::is_same<T, float>::value, "int or float parameters");
        return std::is_same<T, int32_t>::value ? PARAM_INT : PARAM_FLOAT;
    }
};

// The data block of a rocket entity.
struct rocket_client {
    zarRocketClass* rocket;
    uint32_t owner;
    float scale;
    D3DXVECTOR3 velocity;
    int32_t age;
};

int32_t RocketEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t, uint32_t) {
    rocket_client* const rocket = static_cast<rocket_client*>(data);
    if (rocket == nullptr || rocket->rocket == nullptr) return 0;
    if (message == ZARQMSG_UPDATE) rocket->rocket->Fly(entity, rocket);
    return 0;
}

zarQEntityRef* zarRocketClass::Fire(float* const matrix, uint32_t owner, float scale) {
    if (GetRefCount() <= 0) return nullptr; // resources come with the first reference
    LoadEffects();
    D3DXVECTOR3 x_axis, y_axis, dir, pos;
    GetMuzzlePoint(matrix, x_axis, y_axis, dir, pos);

    zarQEntityRef* const entity = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(rocket_client), 0);
    if (entity == nullptr) return nullptr;
    rocket_client* const rocket = static_cast<rocket_client*>(zarQWorld_GetEntityData(entity));
    rocket->rocket = this;
    rocket->owner = owner;
    rocket->scale = scale;
    rocket->velocity = {dir.x * velocity, dir.y * velocity, dir.z * velocity};
    rocket->age = 0;
    entity->type = ZARQTYPE_WEAPON_CLIENT;
    entity->pos = pos;
    entity->extent = {rocket_size, rocket_size, rocket_size};
    entity->proc = RocketEntityProc;
    zarQWorld_CreateFireWeaponEvent(GetClassID(), owner, scale, matrix);
    return entity;
}

void zarRocketClass::Fly(zarQEntityRef* entity, rocket_client* rocket) {
    const float dt = zarTimer_GetDeltaTime(0);
    rocket->age += static_cast<int32_t>(zarTimer_GetDeltaTicks(0));
    rocket->velocity.y -= gravity * dt;
    D3DXVECTOR3 start = entity->pos;
    const D3DXVECTOR3 end = {start.x + rocket->velocity.x * dt, start.y + rocket->velocity.y * dt,
                             start.z + rocket->velocity.z * dt};
    D3DXVECTOR3 hit = end;
    zarQSurfaceInfo surface{};
    const bool struck =
        zarQWorld_FindIntersection(&start, &end, &hit, &surface, rocket->owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE) != 0;
    if (!struck && rocket->age < fuse_time) {
        entity->pos = end;
        return;
    }
    D3DXVECTOR3 along = rocket->velocity;
    D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
    Explode(hit, along, up, struck ? &surface : nullptr, rocket->owner, rocket->scale);
    zarQWorld_DestroyEntity(entity);
}

} // namespace

ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClass(void) { return new (__FILE__, __LINE__) zarRocketClass; }
