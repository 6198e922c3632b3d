// irr_world_events.cpp - what the plug-in announces to the engine: explosions,
// material precaches and shots. Irrlicht has no counterpart; they are counted
// for the host, as the reference engine records them.
#include "irr_state.h"

using namespace zarIrr;

extern "C" {

ZARQ_API int32_t zarQWorld_Explode(int32_t material, const D3DXVECTOR3* point, const D3DXVECTOR3* vec1,
                                   const D3DXVECTOR3* vec2, zarQSurfaceInfo* surface, uint32_t owner, int32_t damage,
                                   float impulse, float rot_impulse, int32_t signature, uint8_t flags) {
    (void)material, (void)point, (void)vec1, (void)vec2, (void)surface, (void)owner, (void)damage;
    (void)impulse, (void)rot_impulse, (void)signature, (void)flags;
    ++S().world.explosions;
    return 1;
}

ZARQ_API void zarQWorld_PrecacheMatWeapon(int32_t material) { (void)material; }

ZARQ_API void zarQWorld_CreateFireWeaponEvent(uint32_t class_id, uint32_t owner, float scale, const float* matrix) {
    (void)class_id, (void)owner, (void)scale, (void)matrix;
    ++S().world.fire_events;
}

} // extern "C"
