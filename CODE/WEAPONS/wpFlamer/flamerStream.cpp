// flamerStream.cpp - the flame stream entity: finding or creating an owner's
// stream on Fire and its message procedure.
#include "flamer_internal.h"
#include "wpFlamer.h"

flamer_client* StreamOf(zarQEntityRef* entity, const zarFlamerClass* flamer) {
    // Other code may make entities of the same type word; only a block behind
    // our own procedure is known to be a flamer_client.
    if (entity == nullptr || entity->proc != FlamerEntityProc) return nullptr;
    flamer_client* const client = static_cast<flamer_client*>(zarQWorld_GetEntityData(entity));
    // A stream of another flamer class holds particles of another pool.
    if (client == nullptr || client->flamer != flamer) return nullptr;
    return client;
}

namespace {

// Fire's search record, one per library: filled before the engine is asked to
// enumerate the streams and read after.
struct flamer_stream_search {
    uint32_t owner;
    flamer_client* client;
    zarQEntityRef* entity;
    const zarFlamerClass* flamer; // only streams of this class match
};
flamer_stream_search stream_search = {0, nullptr, nullptr, nullptr};

// Enumeration callback of Fire's stream search; its context is null.
int32_t FindStreamCallback(zarQEntityRef* entity, void* context) {
    (void)context;
    flamer_client* const client = StreamOf(entity, stream_search.flamer);
    if (client == nullptr || client->owner != stream_search.owner) return 1;
    stream_search.client = client;
    stream_search.entity = entity;
    return 0;
}

} // namespace

int32_t FlamerEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
    flamer_client* const client = static_cast<flamer_client*>(data);
    if (client == nullptr || client->flamer == nullptr) return 0;
    return client->flamer->FlamerClientProc(entity, client, message, param1, param2);
}

int32_t zarFlamerClass::FlamerClientProc(zarQEntityRef* entity, flamer_client* client, uint32_t message,
                                         intptr_t param1, uint32_t param2) {
    (void)param1;
    (void)param2;
    switch (message) {
    case ZARQMSG_UPDATE:
    case ZARQMSG_UPDATE2:
        UpdateParticles(client, entity);
        break;
    case ZARQMSG_RENDER:
        RenderParticles(client);
        break;
    case ZARQMSG_DESTROY:
        DestroyParticles(client);
        // The last message the stream gets: the only place its sound ends.
        if (client->sound_stream != nullptr) {
            zarQSound_ReleaseStream(client->sound_stream);
            client->sound_stream = nullptr;
        }
        break;
    default:
        break;
    }
    return 0;
}

void zarFlamerClass::DestroyParticles(flamer_client* client) {
    while (flamer_particle* const p = StreamTakeOldest(client)) {
        // The light goes first: once back in the pool the element is reused.
        zarQWorld_DestroyEntity(p->light);
        p->light = nullptr;
        particle_pool->Free(AsElement(p));
    }
}

zarQEntityRef* zarFlamerClass::Fire(float* const matrix, uint32_t owner, float scale) {
    // Without a pool there is nowhere to put particles.
    if (owner == 0 || shader_count == 0 || particle_pool == nullptr) return nullptr;

    stream_search = {owner, nullptr, nullptr, this};
    zarQWorld_EnumerateEntities(ZARQTYPE_WEAPON_CLIENT, FindStreamCallback, nullptr, 0);

    if (stream_search.entity == nullptr) {
        zarQEntityRef* const entity = zarQWorld_CreateEntity(ZARQENTITY_KIND_CLIENT, sizeof(flamer_client), 0);
        if (entity == nullptr) return nullptr;

        flamer_client* const client = static_cast<flamer_client*>(zarQWorld_GetEntityData(entity));
        client->owner = owner;
        StreamReset(client);
        client->flamer = this;
        client->next_id = 0;
        client->timer = 0;
        client->sound_stream = nullptr;

        if (sound_handle != 0) {
            client->sound_stream = zarQSound_QueryStream(sound_handle, 0);
            if (client->sound_stream != nullptr) {
                const D3DXVECTOR3 muzzle = {matrix[12], matrix[13], matrix[14]};
                zarQSound_SetStreamPosition(client->sound_stream, &muzzle);
                zarQSound_PlayStream(client->sound_stream);
            }
        }

        entity->pos = {0.0f, 0.0f, 0.0f};
        entity->extent = {10.0f, 10.0f, 10.0f};
        entity->type = ZARQTYPE_WEAPON_CLIENT;
        entity->flags = ZARQFLAG_STREAM;
        entity->proc = FlamerEntityProc;

        stream_search.client = client;
        stream_search.entity = entity;

        if (slowdown_enabled == 0) entity->flags |= ZARQFLAG_NO_SLOWDOWN;
    }

    flamer_client* const client = stream_search.client;
    zarQEntityRef* const entity = stream_search.entity;

    if (zarQObj_GetVar(local_only_var) == 0) zarQWorld_CreateFireWeaponEvent(GetClassID(), owner, scale, matrix);

    bool all_emitted = true;
    for (int32_t i = 0; i < count; ++i) {
        // A successful emission has appended the particle and counted it.
        if (ProcessFire(client, entity, matrix, scale, i) == 0) {
            all_emitted = false;
            break;
        }
    }
    if (all_emitted) ProcessBox(client, entity);

    return entity;
}
