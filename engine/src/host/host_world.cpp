// host_world.cpp - the host's side of the world: lifetime of the whole
// engine, frames and host entities, made through the services' functions.
#include <cstring>

#include "engine_state.h"
#include "world/world_damage.h"

namespace zarEngine {

namespace {

// Procedure of host entities: keeps every message for the host to read.
int32_t HostEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
    (void)data;
    State& s = S();
    Entity* e = Find(entity);
    const zarQDamageInfo* damage =
        message == ZARQMSG_DAMAGE ? reinterpret_cast<const zarQDamageInfo*>(param1) : nullptr;
    if (e != nullptr && damage != nullptr) CountDamage(e, damage->damage);
    if (!s.recording) return 0;
    zarHost::ReceivedMessage received{};
    received.target = entity;
    received.message = message;
    received.param1 = param1;
    received.param2 = param2;
    received.has_damage = damage != nullptr;
    if (damage != nullptr) received.damage = *damage;
    RecordMessage(received);
    return 0;
}

} // namespace

} // namespace zarEngine

using namespace zarEngine;

namespace zarHost {

void Reset(uint32_t seed) {
    DropAllEntities();
    ResetShaders();
    ResetSounds();
    ResetState();
    SeedRandom(seed);
}

void DestroyAllEntities() {
    // One dispatch around the whole walk: an entity that takes others with it
    // (a stream its lights) leaves them dead but not yet freed for the walk.
    EnterDispatch();
    for (Entity* e : Snapshot()) Destroy(e);
    LeaveDispatch();
}

void RunFrame() {
    CountFrame();
    EnterDispatch();
    for (Entity* e : Snapshot()) Deliver(e, ZARQMSG_UPDATE, 0, 0);
    ClearDrawList();
    for (Entity* e : Snapshot()) Deliver(e, ZARQMSG_RENDER, 0, 0);
    LeaveDispatch();
}

zarQEntityRef* SpawnEntity(uint32_t type, D3DXVECTOR3 pos, D3DXVECTOR3 extent, uint32_t owner) {
    Entity* e = NewEntity(type, 0, 0);
    e->ref.pos = pos;
    e->ref.extent = extent;
    e->ref.proc = HostEntityProc;
    MakeSolid(e, owner);
    return &e->ref;
}

zarQEntityRef* SpawnDataEntity(uint32_t type, uint32_t data_size, uint32_t first_word) {
    Entity* e = NewEntity(type, data_size, 0);
    if (e == nullptr) return nullptr;
    // The word is written only when it fits whole: a data_size of 2 leaves it out, 4 or more
    // stores it at the start of the block.
    if (data_size >= sizeof first_word) std::memcpy(e->data, &first_word, sizeof first_word);
    e->ref.proc = HostEntityProc;
    return &e->ref;
}

bool IsAlive(const zarQEntityRef* entity) { return IsLive(Find(entity)); }

std::vector<zarQEntityRef*> Entities(uint32_t type) {
    std::vector<zarQEntityRef*> out;
    for (Entity* e : Snapshot())
        if (e->ref.type == type) out.push_back(&e->ref);
    return out;
}

} // namespace zarHost
