// lights.cpp - omni lights kept as light entities.
//
// A caller's reference either names a live light, which is moved, or gets a
// new one; a light nobody names cannot arise, and DestroyEntity frees it.
// The world makes and counts light entities; their radius, colour and
// updates are this file's to write.
#include "engine_state.h"

using namespace zarEngine;

extern "C" {

ZARQ_API zarQEntityRef* zarQEffect_OmniLight2(const D3DXVECTOR3* pos, float radius, uint32_t color, int32_t mode,
                                              D3DXVECTOR3* anchor, zarQEntityRef** light) {
    (void)anchor;
    LogCall("zarQEffect_OmniLight2");
    // Without a reference to keep it in, a new light would be an orphan.
    if (pos == nullptr || light == nullptr) return nullptr;
    State& s = S();
    Entity* e = Find(*light);
    if (!IsLive(e) || !e->light) {
        e = NewEntity(ZARQTYPE_LIGHT, 0, 0);
        if (e == nullptr) return nullptr;
        MakeLight(e);
        *light = &e->ref;
    }
    e->ref.pos = *pos;
    e->ref.extent = {radius, radius, radius};
    e->radius = radius;
    e->color = color;
    ++e->updates;
    if (s.recording) s.light_calls.push_back({*pos, radius, color, mode, &e->ref});
    return &e->ref;
}

} // extern "C"

namespace zarHost {

size_t LiveLightCount() { return LightEntityCount(); }

std::vector<LightInfo> Lights() {
    std::vector<LightInfo> out;
    for (Entity* e : Snapshot())
        if (e->light) out.push_back({&e->ref, e->ref.pos, e->radius, e->color, e->updates});
    return out;
}

const std::vector<LightCall>& LightCalls() { return S().light_calls; }

} // namespace zarHost
