// wpBeam.cpp - a beam weapon on the weapon base, built with pkg-config alone.
//
// Fire traces the muzzle's z axis through the world and, where it strikes,
// calls the base's Explode, whose splash pass hurts what is near the point. It
// spawns no entity, so nothing of it outlives its class.
#include <cstdint>

#include <zarq/zarWeaponClass.h>

namespace {

class zarBeamClass : public zarWeaponClass {
public:
    zarBeamClass() {
        damage = 10;
        splash_radius = 20;
        splash_damage = 30;
        AddParam(NewParam("reach", PARAM_FLOAT, &reach, -1));
    }

    zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale) override {
        if (GetRefCount() <= 0) return nullptr; // resources come with the first reference
        LoadEffects();
        D3DXVECTOR3 x_axis, y_axis, dir, pos;
        GetMuzzlePoint(matrix, x_axis, y_axis, dir, pos);
        D3DXVECTOR3 end = {pos.x + dir.x * reach, pos.y + dir.y * reach, pos.z + dir.z * reach};
        D3DXVECTOR3 hit = end;
        zarQSurfaceInfo surface{};
        zarQWorld_CreateFireWeaponEvent(GetClassID(), owner, scale, matrix);
        if (zarQWorld_FindIntersection(&pos, &end, &hit, &surface, owner, ZARQ_HIT_MASK, ZARQ_HIT_MODE) != 0) {
            D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
            Explode(hit, dir, up, &surface, owner, scale);
        }
        return nullptr;
    }

    float reach = 500.0f; // how far the beam reaches, in world units
};

} // namespace

ZARQ_PLUGIN_EXPORT zarObjClass* CreateObjClass(void) { return new (__FILE__, __LINE__) zarBeamClass; }
