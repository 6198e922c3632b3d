// draw_records.h - the draw list and call log as the engine records them.
//
// Recording a sprite or a call is a few stores; names are looked up only when
// a host reads the list (DrawList, CallLog), so a run that never reads them
// pays almost nothing for them.
#ifndef ZAR_ENGINE_DRAW_RECORDS_H
#define ZAR_ENGINE_DRAW_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

// One sprite as drawn: the handle, the call's arguments, the shader time and
// the shader generation in force (to find the name the handle had then, even
// after it was destroyed and its address reused). Laid out as three 16-byte
// lanes, each filled in registers and written with one store.
struct alignas(16) SpriteRecord {
    zarQShader* shader;
    D3DXVECTOR3 pos;
    float size;
    float rotation;
    float arg7;
    uint32_t color;
    uint32_t arg6; // the call's byte, widened to fill its lane
    float time;
    uint32_t generation;
};
static_assert(sizeof(SpriteRecord) == 48, "three lanes of 16 bytes");

// A shader handle's life: live from born until died (exclusive), in shader
// generations; died is UINT32_MAX while it lives.
struct ShaderLife {
    const zarQShader* handle;
    std::string name;
    uint32_t born;
    uint32_t died;
};

// The time and generation in force, side by side so that a sprite reads them
// with one load.
struct SpriteStamp {
    float time = 0.0f;       // the shader time last set
    uint32_t generation = 0; // one step per shader made or destroyed
};
static_assert(sizeof(SpriteStamp) == 8, "read as one 8-byte word");

struct DrawRecords {
    std::vector<SpriteRecord> sprites;         // [0, Count()) drawn; the rest room for more
    SpriteRecord* next = nullptr;              // where the next sprite goes
    SpriteRecord* end = nullptr;               // the end of the room
    std::vector<zarHost::SpriteDraw> resolved; // sprites[0, resolved.size()) with names
    std::vector<ShaderLife> lives;             // every handle made since the list was last cleared
    SpriteStamp stamp;                         // what a sprite drawn now is stamped with

    DrawRecords() = default;
    DrawRecords(const DrawRecords&) = delete; // next and end point into this object's own room
    DrawRecords& operator=(const DrawRecords&) = delete;
    DrawRecords(DrawRecords&&) = default;
    DrawRecords& operator=(DrawRecords&&) = default;

    size_t Count() const { return static_cast<size_t>(next - sprites.data()); }
};

} // namespace zarEngine

#endif // ZAR_ENGINE_DRAW_RECORDS_H
