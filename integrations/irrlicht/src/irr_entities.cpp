// irr_entities.cpp - entity lifetime, messages and enumeration.
//
// The reference engine's rules: an entity is freed only when no dispatch
// (frame, enumeration, message) runs, so a procedure may destroy itself or
// others and every loop above it still looks at valid memory.
#include <cstring>

#include "irr_state.h"

namespace zarIrr {

namespace {

// Larger blocks are refused: a garbage size must not exhaust the host.
constexpr uint32_t kMaxDataSize = 16u * 1024u * 1024u;

void FreeEntity(Entity* e) {
    if (e->selector != nullptr) e->selector->drop();
    delete e;
}

void CompactOrder(WorldState& w) {
    if (w.holes <= 64 || w.holes * 2 <= w.order.size()) return;
    size_t n = 0;
    for (Entity* x : w.order) {
        if (x == nullptr) continue;
        x->slot = n;
        w.order[n++] = x;
    }
    w.order.resize(n);
    w.holes = 0;
}

} // namespace

State g_state;

Entity* Find(const zarQEntityRef* ref) {
    if (ref == nullptr || !S().world.known.Contains(ref)) return nullptr;
    return reinterpret_cast<Entity*>(const_cast<zarQEntityRef*>(ref));
}

Entity* NewEntity(uint32_t type, uint32_t data_size, uint32_t flags) {
    if (data_size > kMaxDataSize) return nullptr;
    WorldState& w = S().world;
    Entity* e = new Entity{};
    e->data.assign(data_size == 0 ? 1 : data_size, 0);
    e->ref.type = type;
    e->ref.flags = flags;
    e->slot = w.order.size();
    w.order.push_back(e);
    w.known.Insert(&e->ref);
    return e;
}

void EnterDispatch() { ++S().world.dispatch_depth; }

void LeaveDispatch() {
    WorldState& w = S().world;
    if (w.dispatch_depth > 0) --w.dispatch_depth;
    if (w.dispatch_depth != 0) return;
    CompactOrder(w);
    std::vector<Entity*> dead;
    dead.swap(w.graveyard);
    for (Entity* e : dead) FreeEntity(e);
}

int32_t Deliver(Entity* e, uint32_t message, intptr_t param1, uint32_t param2) {
    if (!IsLive(e) || e->ref.proc == nullptr) return 0;
    EnterDispatch();
    const int32_t result = e->ref.proc(&e->ref, e->data.data(), message, param1, param2);
    LeaveDispatch();
    return result;
}

void Destroy(Entity* e) {
    if (!IsLive(e)) return; // null, unknown, dying or dead
    WorldState& w = S().world;
    EnterDispatch();
    e->life = Life::Dying;
    if (e->ref.proc != nullptr) e->ref.proc(&e->ref, e->data.data(), ZARQMSG_DESTROY, 0, 0);
    e->life = Life::Dead;
    w.known.Erase(&e->ref);
    w.order[e->slot] = nullptr;
    ++w.holes;
    if (e->node != nullptr) {
        for (size_t i = 0; i < w.solids.size(); ++i)
            if (w.solids[i] == e) {
                w.solids.erase(w.solids.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }
    if (e->light && w.live_lights > 0) --w.live_lights;
    w.graveyard.push_back(e);
    LeaveDispatch();
}

std::vector<Entity*> Snapshot() {
    const WorldState& w = S().world;
    std::vector<Entity*> out;
    out.reserve(w.order.size() - w.holes);
    for (Entity* e : w.order)
        if (e != nullptr && e->life == Life::Alive) out.push_back(e);
    return out;
}

void DropAllEntities() {
    WorldState& w = S().world;
    for (Entity* e : w.order)
        if (e != nullptr) FreeEntity(e);
    for (Entity* e : w.graveyard) FreeEntity(e);
    w.order.clear();
    w.graveyard.clear();
    w.known.Clear();
    w.solids.clear();
    w.holes = 0;
    w.live_lights = 0;
}

} // namespace zarIrr

using namespace zarIrr;

extern "C" {

ZARQ_API zarQEntityRef* zarQWorld_CreateEntity(uint32_t kind, uint32_t data_size, uint32_t flags) {
    Entity* e = NewEntity(kind, data_size, flags);
    return e != nullptr ? &e->ref : nullptr;
}

ZARQ_API void* zarQWorld_GetEntityData(zarQEntityRef* entity) {
    Entity* e = Find(entity);
    return e != nullptr ? e->data.data() : nullptr;
}

ZARQ_API void zarQWorld_EnumerateEntities(uint32_t type, zarQEnumProc proc, void* context, uint32_t flags) {
    (void)flags;
    if (proc == nullptr) return;
    WorldState& w = S().world;
    // Along the creation order as it stood at the start: entities made by a
    // callback are not offered, ones destroyed by an earlier callback are
    // skipped. The order is not compacted while a dispatch runs.
    EnterDispatch();
    const size_t end = w.order.size();
    for (size_t i = 0; i < end; ++i) {
        Entity* const e = w.order[i];
        if (e == nullptr || e->life != Life::Alive || e->ref.type != type) continue;
        if (proc(&e->ref, context) == 0) break;
    }
    LeaveDispatch();
}

ZARQ_API void zarQWorld_DestroyEntity(zarQEntityRef* entity) { Destroy(Find(entity)); }

ZARQ_API int32_t zarQWorld_SendMessage(zarQEntityRef* target, uint32_t message, intptr_t param1, uint32_t param2) {
    return Deliver(Find(target), message, param1, param2);
}

} // extern "C"
