// engine_state.h - the reference engine's one process-wide state.
//
// The engine is the process's world service, so its state is a single
// object; every service file works on it through State(). Nothing here is
// exported: hosts see only zarEngineHost.h and zarRenderer.h.
#ifndef ZAR_ENGINE_STATE_H
#define ZAR_ENGINE_STATE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "world_bvh.h"
#include <zarq/host/zarEngineHost.h>

// The engine's private shader and stream records behind the opaque handles.
struct zarQShader {
    std::string name;
    uint32_t tint;
};

struct zarQSoundStream {
    int32_t sound;
    int32_t mode;
    D3DXVECTOR3 pos;
    bool playing;
};

namespace zarEngine {

enum class Life : uint8_t { Alive, Dying, Dead };

// An engine entity: the public record first, so a zarQEntityRef* handed out
// is also the address of the whole entity.
struct Entity {
    zarQEntityRef ref;
    uint64_t serial;      // creation order
    size_t slot;          // index in State::order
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
};

struct WorldBox {
    D3DXVECTOR3 min, max;
};

struct Block {
    uint64_t seq;
    std::string file;
    int32_t line;
};

struct State {
    bool recording = true;
    bool console_echo = false;
    uint64_t frames = 0;
    uint32_t frame_ticks = 16;
    float frame_dt = 0.016f;

    // Entities. `known` holds every entity that is alive or dying; `order`
    // the same in creation order, with null holes left by removals.
    uint64_t next_serial = 1;
    std::unordered_set<const zarQEntityRef*> known;
    std::vector<Entity*> order;
    size_t holes = 0;
    std::vector<Entity*> solids;   // solid entities in creation order
    std::vector<Entity*> graveyard; // dead, freed when no dispatch runs
    uint32_t dispatch_depth = 0;
    size_t live_lights = 0;
    std::unordered_map<const zarQEntityRef*, uint32_t> destroy_messages;

    std::vector<WorldBox> world_boxes;
    // Segment queries: trees over the world boxes and the solid entities,
    // brought up to date by the query itself; or the plain scan, when set.
    BoxTree world_tree;
    SolidIndex solid_index;
    bool linear_queries = false;
    std::vector<zarQEntityRef*> scripted_pick;
    bool pick_scripted = false;

    // Records of what happened.
    std::vector<zarHost::ReceivedMessage> messages;
    std::vector<zarHost::ExplodeCall> explosions;
    std::vector<int32_t> precached;
    std::vector<zarHost::FireWeaponEvent> fire_events;
    std::vector<zarHost::IntersectionCall> intersections;
    std::vector<zarHost::PickCall> picks;
    std::vector<zarHost::ConsoleLine> console;
    std::vector<std::string> call_log;

    // Kernel.
    uint32_t random_state = 1;
    std::deque<uint32_t> scripted_random;
    uint64_t random_draws = 0;

    // Named variables: id i lives at values[i - 1].
    std::unordered_map<std::string, int32_t> var_ids;
    std::vector<int32_t> var_values;

    // Shaders.
    std::unordered_map<std::string, uint32_t> shader_registry; // name -> tint
    std::unordered_set<zarQShader*> shaders;                   // live handles
    std::vector<zarHost::ShaderEvent> shader_events;
    std::vector<zarHost::SpriteDraw> draw_list;
    std::vector<float> shader_times;
    float shader_time = 0.0f;

    // Sounds.
    bool sounds_available = true;
    bool streams_available = true;
    int32_t next_sound = 1;
    std::unordered_map<int32_t, std::string> sounds;
    std::unordered_set<zarQSoundStream*> streams;
    std::vector<zarHost::SoundEvent> sound_events;

    // Lights.
    std::vector<zarHost::LightCall> light_calls;

    // Allocation tracker.
    uint64_t next_block_seq = 1;
    std::unordered_map<const void*, Block> outstanding;
    std::vector<zarHost::TrackerEvent> tracker_events;
};

// The state once made, else null; set by MakeState only.
extern std::atomic<State*> made_state;
// Makes the state on the engine's first use.
State& MakeState();

// Inline, so that the engine's fast paths (a call not recorded, a query in an
// empty world) cost a load rather than a call.
inline State* StateIfMade() { return made_state.load(std::memory_order_acquire); }
inline State& S() {
    State* const s = StateIfMade();
    return s != nullptr ? *s : MakeState();
}

// Appends the engine function's name to the call log when recording.
inline void LogCall(const char* function) {
    State& s = S();
    if (s.recording) s.call_log.emplace_back(function);
}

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

// Resets of the other services, called by Reset.
void ResetShaders();
void ResetSounds();

} // namespace zarEngine

#endif // ZAR_ENGINE_STATE_H
