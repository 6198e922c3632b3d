// irr_frame.cpp - the integration's lifetime and its frame step.
#include "irr_state.h"

namespace zarIrr {

void Attach(irr::IrrlichtDevice* device, uint32_t seed) {
    Detach();
    State& s = S();
    s.device = device;
    s.kernel.random_state = seed;
    if (device == nullptr) return;
    CreateSpriteNode();
    CreateLightPool();
}

void Detach() {
    State& s = S();
    DropAllEntities();
    if (s.world.level != nullptr) s.world.level->drop();
    CloseSound();
    DropShaders();
    DropLights();
    const bool echo = s.kernel.echo;
    s = State();
    s.kernel.echo = echo;
}

void StepFrame() {
    State& s = S();
    ++s.world.frames;
    EnterDispatch();
    for (Entity* e : Snapshot()) Deliver(e, ZARQMSG_UPDATE, 0, 0);
    ClearSprites();
    for (Entity* e : Snapshot()) Deliver(e, ZARQMSG_RENDER, 0, 0);
    LeaveDispatch();
    UpdateLightPool();
    UpdateListener();
}

uint64_t FrameCount() { return S().world.frames; }

void DestroyAllEntities() {
    // One dispatch around the whole walk: an entity that takes others with it
    // (a stream its lights) leaves them dead but not yet freed for the walk.
    EnterDispatch();
    for (Entity* e : Snapshot()) Destroy(e);
    LeaveDispatch();
}

bool IsAlive(const zarQEntityRef* entity) { return IsLive(Find(entity)); }
size_t LiveEntityCount() { return S().world.known.Size(); }

std::vector<zarQEntityRef*> Entities(uint32_t type) {
    std::vector<zarQEntityRef*> out;
    for (Entity* e : Snapshot())
        if (e->ref.type == type) out.push_back(&e->ref);
    return out;
}

uint64_t ExplosionCount() { return S().world.explosions; }
uint64_t FireEventCount() { return S().world.fire_events; }

} // namespace zarIrr
