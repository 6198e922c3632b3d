// world_events.cpp - explosions, material precache and fire-weapon events.
//
// The reference engine plays none of them; it keeps a copy of each call so a
// host can show or check what the plug-in asked for. A shot is also told to
// the sound service, which hears the firing through it.
#include <cstring>

#include "engine_state.h"
#include "services/sound_layers.h"

using namespace zarEngine;

namespace {

// Each entry point logs its name and then, only while s.recording is set, appends one record to
// its own list in the shared State, so every list keeps call order. Null vectors and a null matrix
// are stored as zeros, which makes a missing argument look the same as a zero one in the record.
// Nothing here empties the lists, so they grow for as long as recording stays on.
D3DXVECTOR3 CopyOrZero(const D3DXVECTOR3* v) { return v != nullptr ? *v : D3DXVECTOR3{0.0f, 0.0f, 0.0f}; }

} // namespace

extern "C" {

ZARQ_API int32_t zarQWorld_Explode(int32_t material, const D3DXVECTOR3* point, const D3DXVECTOR3* vec1,
                                   const D3DXVECTOR3* vec2, zarQSurfaceInfo* surface, uint32_t owner, int32_t damage,
                                   float impulse, float rot_impulse, int32_t signature, uint8_t flags) {
    LogCall("zarQWorld_Explode");
    State& s = S();
    if (s.recording) {
        zarHost::ExplodeCall call;
        call.material = material;
        call.point = CopyOrZero(point);
        call.vec1 = CopyOrZero(vec1);
        call.vec2 = CopyOrZero(vec2);
        // Only the pointer is kept, so what it shows later depends on the caller's storage.
        call.surface = surface;
        call.owner = owner;
        call.damage = damage;
        call.impulse = impulse;
        call.rot_impulse = rot_impulse;
        call.signature = signature;
        call.flags = flags;
        s.explosions.push_back(call);
    }
    // The result is 1 whether or not the call was recorded.
    return 1;
}

ZARQ_API void zarQWorld_PrecacheMatWeapon(int32_t material) {
    LogCall("zarQWorld_PrecacheMatWeapon");
    State& s = S();
    if (s.recording) s.precached.push_back(material);
}

ZARQ_API void zarQWorld_CreateFireWeaponEvent(uint32_t class_id, uint32_t owner, float scale, const float* matrix) {
    LogCall("zarQWorld_CreateFireWeaponEvent");
    SoundHeardFire(owner, matrix);
    State& s = S();
    if (!s.recording) return;
    zarHost::FireWeaponEvent event;
    event.class_id = class_id;
    event.owner = owner;
    event.scale = scale;
    if (matrix != nullptr) {
        std::memcpy(event.matrix, matrix, sizeof event.matrix);
    } else {
        std::memset(event.matrix, 0, sizeof event.matrix);
    }
    s.fire_events.push_back(event);
}

} // extern "C"
