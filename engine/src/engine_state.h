// engine_state.h - the reference engine's one process-wide state: the
// composition of every service's own state.
//
// The engine is the process's world service, so its state is a single
// object reached through S(). Each service's fields are written by that
// service's own files alone; the others ask through the functions its header
// declares. Nothing here is exported: hosts see only zarEngineHost.h and
// zarRenderer.h.
#ifndef ZAR_ENGINE_STATE_H
#define ZAR_ENGINE_STATE_H

#include <atomic>

#include "services/call_log.h"
#include "services/kernel.h"
#include "services/lights.h"
#include "services/shaders.h"
#include "services/sound.h"
#include "services/tracker.h"
#include "services/variables.h"
#include "world/world_collision.h"
#include "world/world_entities.h"
#include "world/world_events.h"

namespace zarEngine {

struct State : CallLogState,
               KernelState,
               WorldState,
               CollisionState,
               EventsState,
               VariablesState,
               ShadersState,
               SoundState,
               LightsState,
               TrackerState {};

// The state once made, else null; set by MakeState only.
extern std::atomic<State*> made_state;
// Makes the state on the engine's first use.
State& MakeState();
// Every service's state as first made (Reset, once each service freed what it holds).
void ResetState();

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
    if (s.recording && s.call_log_on) s.call_log.names.push_back(function);
}

} // namespace zarEngine

#endif // ZAR_ENGINE_STATE_H
