// world_damage.h - the damage each entity received, counted for renderers and
// summaries; the counters live in the entity and are written here alone.
#ifndef ZAR_ENGINE_WORLD_DAMAGE_H
#define ZAR_ENGINE_WORLD_DAMAGE_H

#include <cstdint>

namespace zarEngine {

struct Entity;

// One ZARQMSG_DAMAGE of that amount reached the entity.
void CountDamage(Entity* e, int32_t damage);

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_DAMAGE_H
