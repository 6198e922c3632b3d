// shaders.cpp - the sprite shader registry, shader handles and the draw list.
//
// Handles are checked against the live set before use, so a destroyed or
// foreign handle never gets written through or freed twice. A drawn sprite
// keeps its handle and the shader generation; its name comes from the
// handle's recorded life when the list is read, so drawing never looks up.
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && defined(__x86_64__)
#define ZAR_SPRITE_LANES 1
#include <emmintrin.h>
#endif

#include "engine_state.h"

using namespace zarEngine;

namespace {

const zarQShader* LiveShader(const zarQShader* shader) {
    const auto& live = S().shaders;
    return shader != nullptr && live.count(const_cast<zarQShader*>(shader)) != 0 ? shader : nullptr;
}

constexpr uint32_t kLiving = UINT32_MAX;

void BeginLife(DrawRecords& d, const zarQShader* handle) {
    d.lives.push_back({handle, handle->name, ++d.stamp.generation, kLiving});
}

void EndLife(DrawRecords& d, const zarQShader* handle) {
    ++d.stamp.generation;
    for (size_t i = d.lives.size(); i-- > 0;) {
        ShaderLife& life = d.lives[i];
        if (life.handle != handle || life.died != kLiving) continue;
        // No sprite can name it any more once the list is empty.
        if (d.Count() == 0)
            d.lives.erase(d.lives.begin() + static_cast<std::ptrdiff_t>(i));
        else
            life.died = d.stamp.generation;
        return;
    }
}

// The life of handle at generation g, or null for a handle that was not a
// live shader then.
const ShaderLife* LifeAt(const DrawRecords& d, const zarQShader* handle, uint32_t g) {
    if (handle == nullptr) return nullptr;
    for (const ShaderLife& life : d.lives)
        if (life.handle == handle && life.born <= g && g < life.died) return &life;
    return nullptr;
}

// The next record of the list, its three lanes put together in registers and
// written with one store each (field by field, ten stores bound the call).
// The list has room.
inline void StoreSprite(State& s, zarQShader* shader, const D3DXVECTOR3* pos, float size, uint32_t color,
                        float rotation, uint8_t arg6, float arg7) {
    DrawRecords& d = s.draw_list;
    SpriteRecord* const r = d.next++;
#ifdef ZAR_SPRITE_LANES
    static_assert(offsetof(SpriteRecord, pos) == 8 && offsetof(SpriteRecord, pos.z) == 16 &&
                      offsetof(SpriteRecord, color) == 32 && offsetof(SpriteRecord, time) == 40,
                  "the record's lanes");
    const __m128 lane1 = _mm_setr_ps(pos->z, size, rotation, arg7);
    uint64_t xy, stamp;
    std::memcpy(&xy, &pos->x, sizeof xy);
    std::memcpy(&stamp, &d.stamp, sizeof stamp);
    const uint64_t colour = color | uint64_t{arg6} << 32;
    _mm_store_si128(reinterpret_cast<__m128i*>(&r->shader),
                    _mm_set_epi64x(static_cast<int64_t>(xy), static_cast<int64_t>(reinterpret_cast<intptr_t>(shader))));
    _mm_store_ps(&r->pos.z, lane1);
    _mm_store_si128(reinterpret_cast<__m128i*>(&r->color),
                    _mm_set_epi64x(static_cast<int64_t>(stamp), static_cast<int64_t>(colour)));
#else
    r->shader = shader;
    r->pos = *pos;
    r->size = size;
    r->rotation = rotation;
    r->arg7 = arg7;
    r->color = color;
    r->arg6 = arg6;
    r->time = d.stamp.time;
    r->generation = d.stamp.generation;
#endif
}

// Every case, the call log and growth of the list included.
__attribute__((noinline)) int32_t DrawSpriteSlowly(zarQShader* shader, const D3DXVECTOR3* pos, float size,
                                                   uint32_t color, float rotation, uint8_t arg6, float arg7) {
    LogCall("zarQShader_DrawSprite");
    State& s = S();
    if (pos == nullptr) return 0;
    if (!s.recording) return 1;
    DrawRecords& d = s.draw_list;
    if (d.next == d.end) {
        const size_t count = d.Count();
        d.sprites.resize(d.sprites.empty() ? 1024 : 2 * d.sprites.size());
        d.next = d.sprites.data() + count;
        d.end = d.sprites.data() + d.sprites.size();
    }
    StoreSprite(s, shader, pos, size, color, rotation, arg6, arg7);
    return 1;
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
            BeginLife(s.draw_list, handle);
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
    EndLife(s.draw_list, handle);
    delete handle;
    return 1;
}

ZARQ_API void zarQShader_SetTime(float time) {
    // Set once per flame sprite: with nothing recorded, one load and a store.
    State* const made = StateIfMade();
    if (made != nullptr && !made->recording) {
        made->draw_list.stamp.time = time;
        return;
    }
    LogCall("zarQShader_SetTime");
    State& s = S();
    s.draw_list.stamp.time = time;
    if (s.recording) s.shader_times.push_back(time);
}

// Hot: kept in the library's hot text, where the rest of the engine growing
// does not move it (its row moved by up to 40 % with that alone).
__attribute__((hot)) ZARQ_API int32_t zarQShader_DrawSprite(zarQShader* shader, const D3DXVECTOR3* pos, float size,
                                                            uint32_t color, float rotation, uint8_t arg6, float arg7) {
    // The common cases without a call: nothing recorded, or a sprite stored
    // into room the list already has, with no call log to keep.
    State* const made = StateIfMade();
    if (made != nullptr && !made->recording) return pos != nullptr ? 1 : 0;
    if (made == nullptr || made->call_log_on || pos == nullptr ||
        made->draw_list.next == made->draw_list.end)
        return DrawSpriteSlowly(shader, pos, size, color, rotation, arg6, arg7);
    StoreSprite(*made, shader, pos, size, color, rotation, arg6, arg7);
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
    s.draw_list = DrawRecords();
    s.shader_times.clear();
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
const std::vector<SpriteDraw>& DrawList() {
    DrawRecords& d = S().draw_list;
    // Runs of sprites share a shader: the last life found serves the next.
    const ShaderLife* life = nullptr;
    const zarQShader* life_handle = nullptr;
    uint32_t life_generation = 0;
    bool found = false;
    const size_t count = d.Count();
    d.resolved.reserve(count);
    for (size_t i = d.resolved.size(); i < count; ++i) {
        const SpriteRecord& r = d.sprites[i];
        if (!found || r.shader != life_handle || r.generation != life_generation) {
            life = LifeAt(d, r.shader, r.generation);
            found = true;
            life_handle = r.shader;
            life_generation = r.generation;
        }
        d.resolved.push_back({r.shader, life != nullptr ? life->name : std::string(), r.pos, r.size, r.color,
                              r.rotation, static_cast<uint8_t>(r.arg6), r.arg7, r.time});
    }
    return d.resolved;
}

void ClearDrawList() {
    DrawRecords& d = S().draw_list;
    d.next = d.sprites.data();
    d.resolved.clear();
    // Destroyed shaders are named by no sprite any more.
    size_t kept = 0;
    for (size_t i = 0; i < d.lives.size(); ++i) {
        if (d.lives[i].died != kLiving) continue;
        if (kept != i) d.lives[kept] = std::move(d.lives[i]);
        ++kept;
    }
    d.lives.resize(kept);
}
const std::vector<float>& ShaderTimes() { return S().shader_times; }

} // namespace zarHost
