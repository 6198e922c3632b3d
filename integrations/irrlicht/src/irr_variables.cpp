// irr_variables.cpp - named engine variables; ids count from 1, 0 is none.
#include "irr_state.h"

using namespace zarIrr;

extern "C" {

ZARQ_API int32_t zarQObj_AllocVar(const char* name, int32_t value) {
    if (name == nullptr) return 0;
    State& s = S();
    // A name already known keeps its id and its first value; the value passed in now is ignored.
    const auto found = s.var_ids.find(name);
    if (found != s.var_ids.end()) return found->second;
    s.var_values.push_back(value);
    // Taken after the push, so the first variable gets id 1 and sits at index 0.
    const int32_t id = static_cast<int32_t>(s.var_values.size());
    s.var_ids.emplace(name, id);
    return id;
}

ZARQ_API int32_t zarQObj_GetVar(int32_t id) {
    const State& s = S();
    if (id < 1 || static_cast<size_t>(id) > s.var_values.size()) return 0;
    return s.var_values[static_cast<size_t>(id) - 1];
}

} // extern "C"
