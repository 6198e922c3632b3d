// zarWeaponExplode.cpp - the explosion handed to the engine and the splash pass.
#include <cmath>
#include <cstdint>

#include <zarq/zarWeaponClass.h>

namespace {

// The engine is asked for no more entities than this per splash pass.
constexpr int32_t kSplashPickCapacity = 32;

// Distance along one axis from v to the interval [lo, hi]; 0 inside it.
inline float AxisGap(const float v, const float lo, const float hi) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0.0f;
}

} // namespace

void zarWeaponClass::Explode(D3DXVECTOR3& point, D3DXVECTOR3& vec1, D3DXVECTOR3& vec2, zarQSurfaceInfo* surface,
                             uint32_t owner, float scale) {
    // A whole product stays as it is; anything above it rounds up.
    int32_t direct = zarDamageToInt(std::ceil(static_cast<float>(damage) * scale));
    if (direct < 1) direct = 1;
    const float push = impulse * scale;
    const float rot_push = rot_impulse * scale;
    const uint8_t blast_flags = flame_weapon != 0 ? static_cast<uint8_t>(ZARQDMG_FLAME) : static_cast<uint8_t>(0);

    zarQWorld_Explode(mat_weapon, &point, &vec1, &vec2, surface, owner, direct, push, rot_push, signature, blast_flags);

    if (splash_radius == 0) return;
    // The entity struck had its share above; without a surface record
    // nobody is left out.
    zarQEntityRef* const struck = surface != nullptr ? surface->entity : nullptr;
    SplashDamage(point, owner, struck, scale);
}

void zarWeaponClass::SplashDamage(D3DXVECTOR3& point, uint32_t owner, zarQEntityRef* skip, float scale) {
    if (splash_radius == 0) return;
    const float r = static_cast<float>(splash_radius);

    const D3DXVECTOR3 cube_min{point.x - r, point.y - r, point.z - r};
    const D3DXVECTOR3 cube_max{point.x + r, point.y + r, point.z + r};
    zarQEntityRef* picked[kSplashPickCapacity];
    int32_t count = zarQWorld_PickEntities(&cube_min, &cube_max, picked, kSplashPickCapacity, PICK_FILTER, PICK_MODE);
    if (count <= 0) return;
    // Never read past the array, whatever count the engine reports.
    if (count > kSplashPickCapacity) count = kSplashPickCapacity;

    const uint16_t splash_flags =
        static_cast<uint16_t>(ZARQDMG_SPLASH | (flame_weapon != 0 ? ZARQDMG_FLAME : 0u));

    for (int32_t i = 0; i < count; ++i) {
        zarQEntityRef* const entity = picked[i];
        if (entity == skip) continue;

        D3DXVECTOR3 box_min;
        D3DXVECTOR3 box_max;
        zarQWorld_GetEntityBox(entity, &box_min, &box_max);
        const float gx = AxisGap(point.x, box_min.x, box_max.x);
        const float gy = AxisGap(point.y, box_min.y, box_max.y);
        const float gz = AxisGap(point.z, box_min.z, box_max.z);
        const float dist = std::sqrt(gx * gx + gy * gy + gz * gz);
        // The cube's corners lie beyond the sphere around the box.
        if (dist > r) continue;

        const float f = 1.0f - dist / r;
        // Zero-filled: rot_impulse and signature are not part of a splash.
        zarQDamageInfo info{};
        info.damage = zarDamageToInt(static_cast<float>(splash_damage) * f * scale);
        info.impulse = f * impulse * scale;
        info.point = point;
        // Aimed above the entity so the push lifts it.
        info.dir = D3DXVECTOR3{entity->pos.x - point.x, entity->pos.y - point.y + 24.0f, entity->pos.z - point.z};
        info.flags = splash_flags;
        info.reserved = 0;

        zarQWorld_SendMessage(entity, ZARQMSG_DAMAGE, reinterpret_cast<intptr_t>(&info), owner);
    }
}
