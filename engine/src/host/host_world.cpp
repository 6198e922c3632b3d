// host_world.cpp - the host's side of the world: lifetime of the whole
// engine, frames, host entities and the records of world calls.
#include <cstring>

#include "engine_state.h"

namespace zarEngine {

namespace {

// Procedure of host entities: keeps every message for the host to read.
int32_t HostEntityProc(zarQEntityRef* entity, void* data, uint32_t message, intptr_t param1, uint32_t param2) {
    (void)data;
    State& s = S();
    Entity* e = Find(entity);
    const zarQDamageInfo* damage =
        message == ZARQMSG_DAMAGE ? reinterpret_cast<const zarQDamageInfo*>(param1) : nullptr;
    if (e != nullptr && damage != nullptr) {
        e->damage_total += damage->damage;
        ++e->damage_count;
        e->damage_frame = s.frames;
    }
    if (!s.recording) return 0;
    zarHost::ReceivedMessage received{};
    received.target = entity;
    received.message = message;
    received.param1 = param1;
    received.param2 = param2;
    received.has_damage = damage != nullptr;
    if (damage != nullptr) received.damage = *damage;
    s.messages.push_back(received);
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
    State& s = S();
    s = State();
    s.random_state = seed;
}

void DestroyAllEntities() {
    // One dispatch around the whole walk: an entity that takes others with it
    // (a stream its lights) leaves them dead but not yet freed for the walk.
    EnterDispatch();
    for (Entity* e : Snapshot()) Destroy(e);
    LeaveDispatch();
}

void SetRecording(bool on) { S().recording = on; }
void SetCallLog(bool on) { S().call_log_on = on; }

void RunFrame() {
    State& s = S();
    ++s.frames;
    EnterDispatch();
    for (Entity* e : Snapshot()) Deliver(e, ZARQMSG_UPDATE, 0, 0);
    ClearDrawList();
    for (Entity* e : Snapshot()) Deliver(e, ZARQMSG_RENDER, 0, 0);
    LeaveDispatch();
}

uint64_t FrameCount() { return S().frames; }

zarQEntityRef* SpawnEntity(uint32_t type, D3DXVECTOR3 pos, D3DXVECTOR3 extent, uint32_t owner) {
    Entity* e = NewEntity(type, 0, 0);
    e->ref.pos = pos;
    e->ref.extent = extent;
    e->ref.proc = HostEntityProc;
    e->owner = owner;
    e->solid = true;
    S().solids.push_back(e);
    ++S().window;
    return &e->ref;
}

zarQEntityRef* SpawnDataEntity(uint32_t type, uint32_t data_size, uint32_t first_word) {
    Entity* e = NewEntity(type, data_size, 0);
    if (e == nullptr) return nullptr;
    if (data_size >= sizeof first_word) std::memcpy(e->data, &first_word, sizeof first_word);
    e->ref.proc = HostEntityProc;
    return &e->ref;
}

void AddWorldBox(D3DXVECTOR3 box_min, D3DXVECTOR3 box_max) { S().world_boxes.push_back({box_min, box_max}); }

bool IsAlive(const zarQEntityRef* entity) { return IsLive(Find(entity)); }

std::vector<zarQEntityRef*> Entities(uint32_t type) {
    std::vector<zarQEntityRef*> out;
    for (Entity* e : Snapshot())
        if (e->ref.type == type) out.push_back(&e->ref);
    return out;
}

size_t LiveEntityCount() { return S().known.size(); }

uint32_t DestroyMessagesTo(const zarQEntityRef* entity) {
    const auto& counts = S().destroy_messages;
    const auto found = counts.find(entity);
    return found != counts.end() ? found->second : 0;
}

const std::vector<ReceivedMessage>& Messages() { return S().messages; }

std::vector<ReceivedMessage> MessagesTo(const zarQEntityRef* entity) {
    std::vector<ReceivedMessage> out;
    for (const ReceivedMessage& m : S().messages)
        if (m.target == entity) out.push_back(m);
    return out;
}

const std::vector<ExplodeCall>& Explosions() { return S().explosions; }
const std::vector<int32_t>& PrecachedMaterials() { return S().precached; }
const std::vector<FireWeaponEvent>& FireWeaponEvents() { return S().fire_events; }
const std::vector<IntersectionCall>& Intersections() { return S().intersections; }
const std::vector<PickCall>& Picks() { return S().picks; }

void ScriptPick(const std::vector<zarQEntityRef*>& entities) {
    State& s = S();
    s.scripted_pick = entities;
    s.pick_scripted = !entities.empty();
}

const std::vector<std::string>& CallLog() {
    CallRecords& log = S().call_log;
    for (size_t i = log.resolved.size(); i < log.names.size(); ++i) log.resolved.emplace_back(log.names[i]);
    return log.resolved;
}

} // namespace zarHost
