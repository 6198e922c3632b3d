// engine_state.cpp - makes the engine's state on its first use.
#include "engine_state.h"

namespace zarEngine {

std::atomic<State*> made_state{nullptr};

State& MakeState() {
    // Never destroyed: plug-in code may still call the engine while the
    // process's static objects are torn down.
    static State* const state = new State;
    made_state.store(state, std::memory_order_release);
    return *state;
}

void ResetState() { S() = State(); }

} // namespace zarEngine
