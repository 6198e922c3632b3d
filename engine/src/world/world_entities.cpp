// world_entities.cpp - entity lifetime, messages and enumeration.
//
// Entities are only freed when no dispatch (frame, enumeration, message) is
// running, so an entity may destroy itself, or others, from inside its own
// procedure and every loop above it keeps valid memory to look at.
#include <cstring>

#include "engine_state.h"

namespace zarEngine {

namespace {

// Larger blocks are refused: no entity record needs them and a garbage size
// must not exhaust the host.
constexpr uint32_t kMaxDataSize = 16u * 1024u * 1024u;

void FreeEntity(Entity* e) {
    delete[] e->data;
    delete e;
}

void RemoveFromOrder(State& s, Entity* e) {
    s.order[e->slot] = nullptr;
    ++s.holes;
}

// Compacts once holes dominate; only when no dispatch runs, so that a walk
// along the order (an enumeration) keeps its place.
void CompactOrder(State& s) {
    if (s.holes <= 64 || s.holes * 2 <= s.order.size()) return;
    size_t n = 0;
    for (Entity* x : s.order) {
        if (x == nullptr) continue;
        x->slot = n;
        s.order[n++] = x;
    }
    s.order.resize(n);
    s.holes = 0;
}

void RemoveSolid(State& s, Entity* e) {
    for (size_t i = 0; i < s.solids.size(); ++i) {
        if (s.solids[i] == e) {
            s.solids.erase(s.solids.begin() + static_cast<std::ptrdiff_t>(i));
            ++s.window;
            return;
        }
    }
}

// The slot of `found` an address uses: entities are more than 64 bytes long.
static_assert(sizeof(Entity) > 64, "one entity per slot step");
size_t FoundSlot(const zarQEntityRef* ref) {
    return (reinterpret_cast<uintptr_t>(ref) >> 6) % WorldState::kFoundSlots;
}

} // namespace

Entity* Find(const zarQEntityRef* ref) {
    if (ref == nullptr) return nullptr;
    State& s = S();
    const zarQEntityRef*& slot = s.found[FoundSlot(ref)];
    if (slot != ref) {
        if (s.known.count(ref) == 0) return nullptr;
        slot = ref;
    }
    // The record is the entity's first member, so the addresses coincide.
    return reinterpret_cast<Entity*>(const_cast<zarQEntityRef*>(ref));
}

Entity* NewEntity(uint32_t type, uint32_t data_size, uint32_t flags) {
    if (data_size > kMaxDataSize) return nullptr;
    State& s = S();
    Entity* e = new Entity{};
    // At least one byte, so every entity has a data block address to hand out.
    e->data = new uint8_t[data_size == 0 ? 1 : data_size]();
    e->data_size = data_size;
    e->ref.type = type;
    e->ref.flags = flags;
    e->ref.proc = nullptr;
    e->serial = s.next_serial++;
    e->life = Life::Alive;
    e->slot = s.order.size();
    s.order.push_back(e);
    s.known.insert(&e->ref);
    // A new entity at a reused address starts with a clean history.
    s.destroy_messages.erase(&e->ref);
    return e;
}

void EnterDispatch() { ++S().dispatch_depth; }

void LeaveDispatch() {
    State& s = S();
    if (s.dispatch_depth > 0) --s.dispatch_depth;
    if (s.dispatch_depth == 0) CompactOrder(s);
    if (s.dispatch_depth == 0 && !s.graveyard.empty()) {
        std::vector<Entity*> dead;
        dead.swap(s.graveyard);
        for (Entity* e : dead) FreeEntity(e);
    }
}

int32_t Deliver(Entity* e, uint32_t message, intptr_t param1, uint32_t param2) {
    if (!IsLive(e) || e->ref.proc == nullptr) return 0;
    State& s = S();
    EnterDispatch();
    ++s.window;
    const int32_t result = e->ref.proc(&e->ref, e->data, message, param1, param2);
    ++s.window;
    LeaveDispatch();
    return result;
}

void Destroy(Entity* e) {
    if (!IsLive(e)) return; // null, unknown, dying or dead: nothing to do
    State& s = S();
    EnterDispatch();
    e->life = Life::Dying;
    ++s.destroy_messages[&e->ref];
    ++s.window;
    if (e->ref.proc != nullptr) e->ref.proc(&e->ref, e->data, ZARQMSG_DESTROY, 0, 0);
    ++s.window;
    e->life = Life::Dead;
    s.known.erase(&e->ref);
    if (s.found[FoundSlot(&e->ref)] == &e->ref) s.found[FoundSlot(&e->ref)] = nullptr;
    RemoveFromOrder(s, e);
    if (e->solid) RemoveSolid(s, e);
    if (e->light && s.live_lights > 0) --s.live_lights;
    s.graveyard.push_back(e);
    LeaveDispatch();
}

std::vector<Entity*> Snapshot() {
    const State& s = S();
    std::vector<Entity*> out;
    out.reserve(s.order.size() - s.holes);
    for (Entity* e : s.order)
        if (e != nullptr && e->life == Life::Alive) out.push_back(e);
    return out;
}

void DropAllEntities() {
    State& s = S();
    for (Entity* e : s.order)
        if (e != nullptr) FreeEntity(e);
    for (Entity* e : s.graveyard) FreeEntity(e);
    s.order.clear();
    s.graveyard.clear();
    s.known.clear();
    for (const zarQEntityRef*& slot : s.found) slot = nullptr;
    s.solids.clear();
    s.holes = 0;
    s.live_lights = 0;
    s.destroy_messages.clear();
}

void MakeSolid(Entity* e, uint32_t owner) {
    State& s = S();
    e->owner = owner;
    e->solid = true;
    s.solids.push_back(e);
    ++s.window;
}

void MakeLight(Entity* e) {
    e->light = true;
    ++S().live_lights;
}

size_t LightEntityCount() { return S().live_lights; }

} // namespace zarEngine

using namespace zarEngine;

extern "C" {

ZARQ_API zarQEntityRef* zarQWorld_CreateEntity(uint32_t kind, uint32_t data_size, uint32_t flags) {
    LogCall("zarQWorld_CreateEntity");
    Entity* e = NewEntity(kind, data_size, flags);
    return e != nullptr ? &e->ref : nullptr;
}

ZARQ_API void* zarQWorld_GetEntityData(zarQEntityRef* entity) {
    LogCall("zarQWorld_GetEntityData");
    Entity* e = Find(entity);
    return e != nullptr ? e->data : nullptr;
}

ZARQ_API void zarQWorld_EnumerateEntities(uint32_t type, zarQEnumProc proc, void* context, uint32_t flags) {
    (void)flags;
    LogCall("zarQWorld_EnumerateEntities");
    if (proc == nullptr) return;
    State& s = S();
    // Along the creation order as it stood at the start: entities made by a
    // callback come after it and are not offered, ones destroyed by an
    // earlier callback are skipped. The order is not compacted while the
    // dispatch runs, so an index keeps its place; a search that stops early
    // looks at no entity beyond the one it wanted.
    EnterDispatch();
    const size_t end = s.order.size();
    for (size_t i = 0; i < end; ++i) {
        Entity* const e = s.order[i];
        if (e == nullptr || e->life != Life::Alive || e->ref.type != type) continue;
        ++s.window;
        const int32_t more = proc(&e->ref, context);
        ++s.window;
        if (more == 0) break;
    }
    LeaveDispatch();
}

ZARQ_API void zarQWorld_DestroyEntity(zarQEntityRef* entity) {
    LogCall("zarQWorld_DestroyEntity");
    Destroy(Find(entity));
}

ZARQ_API int32_t zarQWorld_SendMessage(zarQEntityRef* target, uint32_t message, intptr_t param1, uint32_t param2) {
    LogCall("zarQWorld_SendMessage");
    return Deliver(Find(target), message, param1, param2);
}

} // extern "C"

namespace zarHost {

size_t LiveEntityCount() { return S().known.size(); }

uint32_t DestroyMessagesTo(const zarQEntityRef* entity) {
    const auto& counts = S().destroy_messages;
    const auto found = counts.find(entity);
    return found != counts.end() ? found->second : 0;
}

} // namespace zarHost
