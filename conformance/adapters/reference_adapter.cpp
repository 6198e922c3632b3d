// reference_adapter.cpp - the reference engine's conformance adapter: what
// zarq-conformance needs beside the services, from the engine's host API.
// Built as zarq_conformance_reference.so, which links libzarq_engine.so, so
// that opening it puts the reference engine's services in the global scope.
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarRenderer.h>
#include <zarq/zarQConformanceAdapter.h>

namespace {

const char* const kShader = "conformance_sprite";

void Reset() {
    zarHost::Reset(1);
    zarHost::RegisterShader(kShader);
}

void SetFrameStep(uint32_t ticks, float dt) { zarHost::SetFrameStep(ticks, dt); }
void StepFrame() { zarHost::RunFrame(); }

void AddWorldBox(const D3DXVECTOR3* box_min, const D3DXVECTOR3* box_max) { zarHost::AddWorldBox(*box_min, *box_max); }

zarQEntityRef* SpawnTarget(uint32_t type, const D3DXVECTOR3* pos, const D3DXVECTOR3* extent, uint32_t owner) {
    return zarHost::SpawnEntity(type, *pos, *extent, owner);
}

uint32_t DamageReceived(const zarQEntityRef* target, int64_t* total) {
    *total = zarHost::DamageReceived(target);
    return zarHost::DamageMessagesReceived(target);
}

size_t LiveEntities() { return zarHost::LiveEntityCount(); }
size_t LiveLights() { return zarHost::LiveLightCount(); }
size_t LiveStreams() { return zarHost::LiveStreamCount(); }

int32_t StreamState(const zarQSoundStream* stream, D3DXVECTOR3* pos) {
    // The engine answers a position of zero for a handle it does not know;
    // its live streams are the ones a release has not ended.
    bool live = false;
    for (const zarHost::SoundEvent& e : zarHost::SoundEvents()) {
        if (e.stream != stream) continue;
        if (e.kind == zarHost::SoundEvent::QueryStream) live = true;
        if (e.kind == zarHost::SoundEvent::ReleaseStream) live = false;
    }
    if (!live) return -1;
    *pos = zarHost::StreamPosition(stream);
    return zarHost::StreamPlaying(stream) ? 1 : 0;
}

size_t SpritesTaken() { return zarHost::DrawList().size(); }
size_t TrackerOutstanding() { return zarHost::TrackerOutstanding(); }
void SetVar(const char* name, int32_t value) { zarHost::SetVar(name, value); }

const zarqConformanceAdapter kAdapter = {
    ZARQ_CONFORMANCE_ADAPTER_VERSION,
    "reference engine (libzarq_engine)",
    kShader,
    "flamer_loop",
    Reset,
    SetFrameStep,
    StepFrame,
    AddWorldBox,
    SpawnTarget,
    DamageReceived,
    LiveEntities,
    LiveLights,
    LiveStreams,
    SpritesTaken,
    TrackerOutstanding,
    StreamState,
    SetVar,
};

} // namespace

extern "C" const zarqConformanceAdapter* zarqConformance_GetAdapter(void) {
    return &kAdapter;
}
