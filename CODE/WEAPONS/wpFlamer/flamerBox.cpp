// flamerBox.cpp - the stream entity's bounding box. Its own file, below both
// Fire and the update pass that refit it, so that calls run one way.
#include "flamer_internal.h"
#include "wpFlamer.h"
#include "zarVec3.h"

void zarFlamerClass::ProcessBox(flamer_client* client, zarQEntityRef* entity) {
    if (StreamIsEmpty(client)) {
        entity->pos = {0.0f, 0.0f, 0.0f};
        entity->extent = {10.0f, 10.0f, 10.0f};
        return;
    }

    flamer_bounds bounds;
    StreamWalk(client, particle_pool, [&](const flamer_particle* p) __attribute__((always_inline)) {
        if (BoundsTheBox(p)) bounds.Add(p->position);
    });
    FitStreamBox(*this, client, entity, bounds);
}

void FitStreamBox(const zarFlamerClass& flamer, flamer_client* client, zarQEntityRef* entity,
                  const flamer_bounds& bounds) {
    if (!bounds.counted) return;

    const D3DXVECTOR3 lo = zarVec3Sub(bounds.lo, zarVec3Splat(flamer.size));
    const D3DXVECTOR3 hi = zarVec3Add(bounds.hi, zarVec3Splat(flamer.size));
    entity->pos = zarVec3Scale(zarVec3Add(hi, lo), 0.5f);
    entity->extent = zarVec3Sub(hi, entity->pos);

    if (client->sound_stream != nullptr) zarQSound_SetStreamPosition(client->sound_stream, &entity->pos);
}
