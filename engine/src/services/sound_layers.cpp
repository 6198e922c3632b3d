// sound_layers.cpp - each stream's flame layers, moved on by the mixer's clock.
//
// The firing is heard through the fire-weapon events: a stream belongs to the
// owner whose first shot came from the very point where the stream started
// (the flamer starts it at the muzzle, then announces the shot). The firing
// has stopped when no shot came for a few frame steps; the flight is over
// when the stream has not moved for as long (its box is refitted only while
// flame flies).
#include "sound_layers.h"

#include <algorithm>
#include <vector>

#include "engine_state.h"
#include "sound_files.h"

namespace zarEngine {

namespace {

constexpr uint32_t kMs = zarHost::kMixRate / 1000;
// Fades of the layers as they hand over to one another.
constexpr uint32_t kIgniteFade = 1 * kMs;      // an ignition starts at once
constexpr uint32_t kRoarResumeFade = 20 * kMs; // the roar again after a pause
constexpr uint32_t kRoarToTailFade = 60 * kMs; // roar and tail cross
constexpr uint32_t kTailFade = 10 * kMs;
constexpr uint32_t kTailEndFade = 150 * kMs;   // the tail dies into the burn
constexpr uint32_t kBurnFade = 300 * kMs;
constexpr uint32_t kQuickFade = 60 * kMs;      // a layer cut short by new firing
// Shots or moves missing for this many frame steps mean they have stopped.
constexpr double kHoldSteps = 2.5;
constexpr uint64_t kMinHold = 20 * kMs;

enum class Phase { Firing, Tail, Burn };

struct StreamLayers {
    const void* stream;
    D3DXVECTOR3 start;  // where the stream started: its owner's muzzle
    uint32_t owner;     // 0 until its first shot is heard
    int32_t sound_class;
    SoundClip main;     // the stream's own sound, the roar
    LayerClips clips;
    Phase phase;
    uint64_t last_fire; // mixer clock of the last shot heard
    uint64_t last_move; // ... of the last move, or of the tail's start
    uint64_t tail_end;  // ... when the tail's clip runs out
    D3DXVECTOR3 pos;
};

std::vector<StreamLayers>& Streams() {
    static std::vector<StreamLayers> streams;
    return streams;
}

StreamLayers* Find(const void* stream) {
    for (StreamLayers& s : Streams())
        if (s.stream == stream) return &s;
    return nullptr;
}

bool Same(D3DXVECTOR3 a, D3DXVECTOR3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

uint64_t Hold() {
    const double steps = static_cast<double>(S().frame_dt) * zarHost::kMixRate * kHoldSteps;
    return std::max(kMinHold, steps > 0.0 ? static_cast<uint64_t>(steps) : 0);
}

void Once(StreamLayers* s, int32_t layer, const SoundClip& clip, uint32_t fade) {
    if (clip != nullptr) Mixer().StartLayer(s->stream, layer, clip, s->sound_class, s->pos, false, fade);
}

void Enter(StreamLayers* s, Phase phase, uint64_t now) {
    SoundMixer& m = Mixer();
    if (phase == Phase::Tail) {
        m.StopLayer(s->stream, kMainLayer, kRoarToTailFade);
        Once(s, kTailLayer, s->clips.tail, kTailFade);
        s->last_move = now;
        s->tail_end = now + (s->clips.tail != nullptr ? s->clips.tail->size() : 0);
    } else if (phase == Phase::Burn) {
        m.StopLayer(s->stream, kTailLayer, kTailEndFade);
        if (s->clips.burn != nullptr)
            m.StartLayer(s->stream, kBurnLayer, s->clips.burn, s->sound_class, s->pos, true, kBurnFade);
    } else {
        // Firing again; after the burn the flame lights anew.
        m.StopLayer(s->stream, kTailLayer, kQuickFade);
        m.StopLayer(s->stream, kBurnLayer, kQuickFade);
        if (s->phase == Phase::Burn) Once(s, kIgniteLayer, s->clips.ignite, kIgniteFade);
        if (s->main != nullptr)
            m.StartLayer(s->stream, kMainLayer, s->main, s->sound_class, s->pos, true, kRoarResumeFade);
    }
    s->phase = phase;
}

// Whether the stream is heard as a flame: its owner is known and it has a tail or a burn to go to.
bool Layered(const StreamLayers& s) { return s.owner != 0 && (s.clips.tail != nullptr || s.clips.burn != nullptr); }

void Advance(StreamLayers* s, uint64_t now, uint64_t hold) {
    const bool firing = now - s->last_fire <= hold;
    switch (s->phase) {
    case Phase::Firing:
        if (!firing) Enter(s, Phase::Tail, now);
        break;
    case Phase::Tail:
        if (firing) Enter(s, Phase::Firing, now);
        else if (now - s->last_move > hold || now >= s->tail_end) Enter(s, Phase::Burn, now);
        break;
    case Phase::Burn:
        if (firing) Enter(s, Phase::Firing, now);
        break;
    }
}

} // namespace

LayerClips LoadLayerClips(const std::string& folder, const std::string& name) {
    LayerClips clips;
    std::string ignored;
    clips.ignite = LoadSound(folder, name + "_ignite", &ignored);
    clips.tail = LoadSound(folder, name + "_tail", &ignored);
    clips.burn = LoadSound(folder, name + "_burn", &ignored);
    return clips;
}

void LayersStreamStarted(const void* stream, D3DXVECTOR3 pos, SoundClip main, const LayerClips& clips,
                         int32_t sound_class) {
    LayersStreamReleased(stream);
    const uint64_t now = Mixer().Clock();
    Streams().push_back({stream, pos, 0, sound_class, std::move(main), clips, Phase::Firing, now, now, now, pos});
    StreamLayers& s = Streams().back();
    Once(&s, kIgniteLayer, clips.ignite, kIgniteFade);
}

void LayersStreamMoved(const void* stream, D3DXVECTOR3 pos) {
    if (StreamLayers* s = Find(stream)) {
        s->last_move = Mixer().Clock();
        s->pos = pos;
    }
}

void LayersStreamReleased(const void* stream) {
    auto& streams = Streams();
    streams.erase(std::remove_if(streams.begin(), streams.end(), [&](const StreamLayers& s) { return s.stream == stream; }),
                  streams.end());
}

void SoundHeardFire(uint32_t owner, const float* muzzle) {
    if (owner == 0) return;
    const uint64_t now = Mixer().Clock();
    for (StreamLayers& s : Streams())
        if (s.owner == owner) {
            s.last_fire = now;
            return;
        }
    if (muzzle == nullptr) return;
    // A new stream: the latest one not yet owned that started at this muzzle.
    const D3DXVECTOR3 at = {muzzle[12], muzzle[13], muzzle[14]};
    auto& streams = Streams();
    for (auto it = streams.rbegin(); it != streams.rend(); ++it)
        if (it->owner == 0 && Same(it->start, at)) {
            it->owner = owner;
            it->last_fire = now;
            return;
        }
}

void UpdateLayers() {
    const uint64_t now = Mixer().Clock(), hold = Hold();
    for (StreamLayers& s : Streams())
        if (Layered(s)) Advance(&s, now, hold);
}

void ResetLayers() { Streams().clear(); }

} // namespace zarEngine
