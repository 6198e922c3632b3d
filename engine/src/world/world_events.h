// world_events.h - what the world was told: messages to host entities,
// explosions, precached materials and fire-weapon events; kept and read back
// by world_events.cpp alone.
#ifndef ZAR_ENGINE_WORLD_EVENTS_H
#define ZAR_ENGINE_WORLD_EVENTS_H

#include <cstdint>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

struct EventsState {
    std::vector<zarHost::ReceivedMessage> messages;
    std::vector<zarHost::ExplodeCall> explosions;
    std::vector<int32_t> precached;
    std::vector<zarHost::FireWeaponEvent> fire_events;
};

// Keeps a message a host entity received, for the host to read.
void RecordMessage(const zarHost::ReceivedMessage& message);

} // namespace zarEngine

#endif // ZAR_ENGINE_WORLD_EVENTS_H
