// variables.cpp - named engine variables; ids count from 1, 0 is none.
#include "engine_state.h"

using namespace zarEngine;

namespace {

// Uses value only when the name is new; a known name keeps what it holds and just returns its id.
int32_t IdOf(State& s, const char* name, int32_t value) {
    const auto found = s.var_ids.find(name);
    if (found != s.var_ids.end()) return found->second;
    s.var_values.push_back(value);
    // Taken after the push, so the first variable gets id 1 and sits at index 0.
    const int32_t id = static_cast<int32_t>(s.var_values.size());
    s.var_ids.emplace(name, id);
    return id;
}

} // namespace

extern "C" {

ZARQ_API int32_t zarQObj_AllocVar(const char* name, int32_t value) {
    LogCall("zarQObj_AllocVar");
    if (name == nullptr) return 0;
    return IdOf(S(), name, value);
}

ZARQ_API int32_t zarQObj_GetVar(int32_t id) {
    LogCall("zarQObj_GetVar");
    const State& s = S();
    // Id 0 has to be turned away before the subtraction below, which would wrap to a huge index.
    if (id < 1 || static_cast<size_t>(id) > s.var_values.size()) return 0;
    return s.var_values[static_cast<size_t>(id) - 1];
}

} // extern "C"

namespace zarHost {

void SetVar(const char* name, int32_t value) {
    if (name == nullptr) return;
    State& s = S();
    // IdOf stores value for a new name; the assignment is what changes an existing one.
    s.var_values[static_cast<size_t>(IdOf(s, name, value)) - 1] = value;
}

// An unknown name reads as 0 and is not created, so the result cannot tell it from a variable
// holding 0.
int32_t GetVar(const char* name) {
    if (name == nullptr) return 0;
    const State& s = S();
    const auto found = s.var_ids.find(name);
    return found != s.var_ids.end() ? s.var_values[static_cast<size_t>(found->second) - 1] : 0;
}

} // namespace zarHost
