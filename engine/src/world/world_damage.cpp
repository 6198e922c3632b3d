// world_damage.cpp - what the world's entities received: the damage their
// procedures were sent, for renderers and summaries.
#include "world_damage.h"

#include "engine_state.h"
#include <zarq/host/zarRenderer.h>

namespace zarEngine {

void CountDamage(Entity* e, int32_t damage) {
    e->damage_total += damage;
    ++e->damage_count;
    e->damage_frame = S().frames;
}

} // namespace zarEngine

namespace zarHost {

int64_t DamageReceived(const zarQEntityRef* entity) {
    const zarEngine::Entity* e = zarEngine::Find(entity);
    return e != nullptr ? e->damage_total : 0;
}

uint32_t DamageMessagesReceived(const zarQEntityRef* entity) {
    const zarEngine::Entity* e = zarEngine::Find(entity);
    return e != nullptr ? e->damage_count : 0;
}

} // namespace zarHost
