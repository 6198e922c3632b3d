// shaders.cpp - the sprite shader registry, shader handles and the draw list.
//
// Handles are checked against the live set before use, so a destroyed or
// foreign handle never gets written through or freed twice.
#include "engine_state.h"

using namespace zarEngine;

namespace {

const zarQShader* LiveShader(const zarQShader* shader) {
    const auto& live = S().shaders;
    return shader != nullptr && live.count(const_cast<zarQShader*>(shader)) != 0 ? shader : nullptr;
}

} // namespace

extern "C" {

ZARQ_API int32_t zarQShader_CreateShader(const char* name, int32_t arg2, int32_t type, zarQShader** slot,
                                         int32_t arg5) {
    LogCall("zarQShader_CreateShader");
    if (slot == nullptr) return 0;
    State& s = S();
    zarQShader* handle = nullptr;
    if (name != nullptr) {
        const auto found = s.shader_registry.find(name);
        if (found != s.shader_registry.end()) {
            handle = new zarQShader{found->first, found->second};
            s.shaders.insert(handle);
        }
    }
    *slot = handle;
    if (s.recording) {
        s.shader_events.push_back({zarHost::ShaderEvent::Create, name != nullptr ? name : "", slot, handle, arg2,
                                   type, arg5});
    }
    return handle != nullptr ? 1 : 0;
}

ZARQ_API int32_t zarQShader_DestroyShader(zarQShader** slot) {
    LogCall("zarQShader_DestroyShader");
    if (slot == nullptr || *slot == nullptr) return 0; // nothing to release, nothing to report
    State& s = S();
    zarQShader* handle = *slot;
    *slot = nullptr;
    if (LiveShader(handle) == nullptr) return 0; // stale or foreign: never freed here
    if (s.recording) s.shader_events.push_back({zarHost::ShaderEvent::Destroy, handle->name, slot, handle, 0, 0, 0});
    s.shaders.erase(handle);
    delete handle;
    return 1;
}

ZARQ_API void zarQShader_SetTime(float time) {
    LogCall("zarQShader_SetTime");
    State& s = S();
    s.shader_time = time;
    if (s.recording) s.shader_times.push_back(time);
}

ZARQ_API int32_t zarQShader_DrawSprite(zarQShader* shader, const D3DXVECTOR3* pos, float size, uint32_t color,
                                       float rotation, uint8_t arg6, float arg7) {
    LogCall("zarQShader_DrawSprite");
    State& s = S();
    if (pos == nullptr) return 0;
    if (!s.recording) return 1;
    const zarQShader* live = LiveShader(shader);
    s.draw_list.push_back({shader, live != nullptr ? live->name : std::string(), *pos, size, color, rotation, arg6,
                           arg7, s.shader_time});
    return 1;
}

} // extern "C"

namespace zarEngine {

void ResetShaders() {
    State& s = S();
    for (zarQShader* shader : s.shaders) delete shader;
    s.shaders.clear();
    s.shader_registry.clear();
    s.shader_events.clear();
    s.draw_list.clear();
    s.shader_times.clear();
    s.shader_time = 0.0f;
}

} // namespace zarEngine

namespace zarHost {

void RegisterShader(const char* name, uint32_t tint) {
    if (name != nullptr) S().shader_registry[name] = tint;
}

size_t LiveShaderCount() { return S().shaders.size(); }

std::string ShaderName(const zarQShader* shader) {
    const zarQShader* live = LiveShader(shader);
    return live != nullptr ? live->name : std::string();
}

uint32_t ShaderTint(const zarQShader* shader) {
    const zarQShader* live = LiveShader(shader);
    return live != nullptr ? live->tint : 0xFFFFFFFFu;
}

const std::vector<ShaderEvent>& ShaderEvents() { return S().shader_events; }
const std::vector<SpriteDraw>& DrawList() { return S().draw_list; }
void ClearDrawList() { S().draw_list.clear(); }
const std::vector<float>& ShaderTimes() { return S().shader_times; }

} // namespace zarHost
