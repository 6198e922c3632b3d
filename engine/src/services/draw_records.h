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

// One sprite as drawn: the handle, the shader generation in force (to find
// the name the handle had then, even after it was destroyed and its address
// reused), and the call's arguments.
struct SpriteRecord {
    zarQShader* shader;
    D3DXVECTOR3 pos;
    float size;
    uint32_t color;
    float rotation;
    float arg7;
    float time;
    uint32_t generation;
    uint8_t arg6;
};

// A shader handle's life: live from born until died (exclusive), in shader
// generations; died is UINT32_MAX while it lives.
struct ShaderLife {
    const zarQShader* handle;
    std::string name;
    uint32_t born;
    uint32_t died;
};

struct DrawRecords {
    std::vector<SpriteRecord> sprites;         // [0, count) drawn; the rest room for more
    size_t count = 0;
    size_t room = 0;                           // sprites.size(), kept so the store path does not divide
    std::vector<zarHost::SpriteDraw> resolved; // sprites[0, resolved.size()) with names
    std::vector<ShaderLife> lives;             // every handle made since the list was last cleared
    uint32_t generation = 0;                   // one step per shader made or destroyed
};

} // namespace zarEngine

#endif // ZAR_ENGINE_DRAW_RECORDS_H
