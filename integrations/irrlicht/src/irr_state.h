// irr_state.h - the integration's one state: entities, shaders, sounds,
// lights, variables, tracker and kernel, each in a record of its own.
#ifndef ZAR_IRR_STATE_H
#define ZAR_IRR_STATE_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <irrlicht.h>

#include "irr_pointer_set.h"
#include "zarIrrlicht.h"

// Engine handles the plug-in sees only as pointers.
struct zarQShader {
    std::string name;
    uint32_t index; // of its look in ShaderState::looks
};

struct zarQSoundStream {
    int32_t sound;
    uint32_t source; // OpenAL source, 0 when silent
    D3DXVECTOR3 pos;
    bool playing;
};

namespace zarIrr {

enum class Life : uint8_t { Alive, Dying, Dead };

// An entity: the public record first, so its address is the entity's.
struct Entity {
    zarQEntityRef ref;
    std::vector<uint8_t> data;
    size_t slot = 0; // in WorldState::order
    Life life = Life::Alive;
    // Solids: the node carrying them, its triangles, who passes through.
    irr::scene::IMeshSceneNode* node = nullptr;
    irr::scene::ITriangleSelector* selector = nullptr;
    uint32_t owner = 0;
    D3DXVECTOR3 node_pos = {}; // where the node was last put
    bool light = false;
    float radius = 0.0f;
    uint32_t color = 0;
    int64_t damage_total = 0;
    uint32_t damage_count = 0;
    uint32_t stopped = 0;
};

struct WorldState {
    PointerSet known; // alive or dying: the check of every handle a service is given
    std::vector<Entity*> order;                     // creation order, null holes
    size_t holes = 0;
    std::vector<Entity*> solids;
    std::vector<Entity*> graveyard;
    uint32_t dispatch_depth = 0;
    irr::scene::IMetaTriangleSelector* level = nullptr;
    uint64_t frames = 0, queries = 0, damage_messages = 0, explosions = 0, fire_events = 0;
    size_t live_lights = 0;
};

struct KernelState {
    uint32_t random_state = 1;
    uint32_t frame_ticks = 16;
    float frame_dt = 0.016f;
    bool echo = true;
    std::string console;
};

struct Look {
    std::string name;
    ShaderLook look;
    irr::video::ITexture* texture = nullptr;
};

struct Sprite {
    D3DXVECTOR3 pos;
    float size, rotation, time;
    uint32_t color;
};

// A shader's sprites of the current render pass: the room is kept from frame
// to frame, so taking a sprite is a compare and a few stores.
struct SpriteBatch {
    std::vector<Sprite> store; // [data, next) taken, [next, end) room
    Sprite* next = nullptr;
    Sprite* end = nullptr;
    size_t Count() const { return static_cast<size_t>(next - store.data()); }
};

struct ShaderState {
    std::vector<Look> looks; // registered names, by index
    std::map<std::string, uint32_t> by_name;
    std::unordered_set<zarQShader*> live;
    // Live handles DrawSprite saw last, so that a plug-in's few shaders need
    // no look-up; a destroyed handle leaves at once.
    static constexpr size_t kSeen = 4;
    const zarQShader* seen[kSeen] = {};
    size_t next_seen = 0;
    // The current render pass's sprites, a batch per look (by index).
    std::vector<SpriteBatch> batches;
    float time = 0.0f;
    irr::scene::ISceneNode* node = nullptr;
    size_t quads_drawn = 0;
};

struct SoundState {
    SoundOutput output = SoundOutput::None;
    void* device = nullptr;  // ALCdevice
    void* context = nullptr; // ALCcontext
    std::string folder;
    float reference = 100.0f, maximum = 4000.0f;
    int32_t next_sound = 1;
    std::map<int32_t, uint32_t> sounds; // id -> OpenAL buffer (0: silent)
    std::unordered_set<zarQSoundStream*> streams;
    uint64_t created = 0, released = 0;
};

struct LightState {
    std::vector<irr::scene::ILightSceneNode*> pool;
    size_t shown = 0;
};

struct Block {
    uint64_t seq;
    std::string file;
    int32_t line;
};

struct State {
    irr::IrrlichtDevice* device = nullptr;
    WorldState world;
    KernelState kernel;
    ShaderState shaders;
    SoundState sound;
    LightState lights;
    std::unordered_map<std::string, int32_t> var_ids;
    std::vector<int32_t> var_values;
    std::unordered_map<const void*, Block> outstanding;
    uint64_t next_block = 1;
};

// One engine per process, so one state, made before any plug-in is loaded;
// a plain global keeps each service call free of a guard.
extern State g_state;
inline State& S() { return g_state; }

// Entities (irr_entities.cpp).
Entity* Find(const zarQEntityRef* ref);
inline bool IsLive(const Entity* e) { return e != nullptr && e->life == Life::Alive; }
Entity* NewEntity(uint32_t type, uint32_t data_size, uint32_t flags);
void Destroy(Entity* e);
int32_t Deliver(Entity* e, uint32_t message, intptr_t param1, uint32_t param2);
void EnterDispatch();
void LeaveDispatch();
std::vector<Entity*> Snapshot();
void DropAllEntities();

// The other services' parts of a frame and of Detach.
void ClearSprites();
void CreateSpriteNode();
void DropShaders();
void CreateLightPool();
void UpdateLightPool();
void DropLights();
void UpdateListener();
void CloseSound();
void LogLine(const std::string& text, bool urgent);

} // namespace zarIrr

#endif // ZAR_IRR_STATE_H
