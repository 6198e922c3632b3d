// shaders.h - the shader registry, live shader handles and the draw list.
#ifndef ZAR_ENGINE_SHADERS_H
#define ZAR_ENGINE_SHADERS_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <zarq/host/zarEngineHost.h>

#include "draw_records.h"

// The engine's private shader record behind the opaque handle.
struct zarQShader {
    std::string name;
    uint32_t tint;
};

namespace zarEngine {

struct ShadersState {
    std::unordered_map<std::string, uint32_t> shader_registry; // name -> tint
    std::unordered_set<zarQShader*> shaders;                   // live handles
    std::vector<zarHost::ShaderEvent> shader_events;
    DrawRecords draw_list;
    std::vector<float> shader_times;
};

// Frees every live handle (Reset).
void ResetShaders();

} // namespace zarEngine

#endif // ZAR_ENGINE_SHADERS_H
