// world_entities.h - the world's entities: their records, lifetime and
// message dispatch, shared by the world, the host API and the lights.
#ifndef ZAR_ENGINE_WORLD_ENTITIES_H
#define ZAR_ENGINE_WORLD_ENTITIES_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

enum class Life : uint8_t { Alive, Dying, Dead };

// An engine entity: the public record first, so a zarQEntityRef* handed out
// is also the address of the whole entity. The world writes its lifetime and
// membership fields; the light fields are the lights service's, and the damage
// counters the damage record's.
struct Entity {
    zarQEntityRef ref;
    uint64_t serial;      // creation order
    size_t slot;          // index in WorldState::order
    uint8_t* data;        // zero-filled block of data_size bytes
    uint32_t data_size;
    uint32_t owner;       // queries of this owner ignore the entity
    bool solid;           // takes part in collision and pick queries
    bool light;           // an omni light of zarQEffect_OmniLight2
    Life life;
    // Omni light state.
    float radius;
    uint32_t color;
    uint32_t updates;
    // Damage received through ZARQMSG_DAMAGE, for renderers and summaries.
    int64_t damage_total;
    uint32_t damage_count;
    uint64_t damage_frame; // the frame count when the last of them came: a hit target burns on after it
};

struct WorldState {
    // `known` holds every entity that is alive or dying; `order` the same in
    // creation order, with null holes left by removals.
    uint64_t next_serial = 1;
    std::unordered_set<const zarQEntityRef*> known;
    // Addresses found in `known` lately, each in the slot its address picks;
    // a slot holds only an address `known` holds, so a match needs no lookup.
    // Room for every entity of a busy frame (streams, lights, targets), so
    // that they seldom take each other's slots.
    static constexpr size_t kFoundSlots = 4096;
    const zarQEntityRef* found[kFoundSlots] = {};
    std::vector<Entity*> order;
    size_t holes = 0;
    std::vector<Entity*> solids;   // solid entities in creation order
    std::vector<Entity*> graveyard; // dead, freed when no dispatch runs
    uint32_t dispatch_depth = 0;
    // Steps whenever code outside the engine may have written entity records
    // unseen: at the start and end of every message delivered or entity
    // offered, and when the solid list changes. Inside one step, a query
    // inside a dispatch takes the solids as the step's first query found them.
    uint64_t window = 1;
    size_t live_lights = 0;
    std::unordered_map<const zarQEntityRef*, uint32_t> destroy_messages;
};

// The live (or dying) entity at that address, or null for anything else.
Entity* Find(const zarQEntityRef* ref);
inline bool IsLive(const Entity* e) { return e != nullptr && e->life == Life::Alive; }

// Entity lifetime shared by the world, the host API and the lights.
Entity* NewEntity(uint32_t type, uint32_t data_size, uint32_t flags);
void Destroy(Entity* e);
// Delivers one message; 0 when the entity has no procedure or is not alive.
int32_t Deliver(Entity* e, uint32_t message, intptr_t param1, uint32_t param2);
// Dispatch bracketing: entities destroyed inside are freed at the outermost end.
void EnterDispatch();
void LeaveDispatch();
// Live entities in creation order.
std::vector<Entity*> Snapshot();
// Frees every entity without messages (Reset).
void DropAllEntities();
// The entity takes part in collision and pick queries from now on; queries
// of that owner ignore it.
void MakeSolid(Entity* e, uint32_t owner);
// The entity is an omni light from now on, counted until it is destroyed.
void MakeLight(Entity* e);
// Omni lights alive.
size_t LightEntityCount();

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_ENTITIES_H
