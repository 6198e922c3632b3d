// sound_layers.h - a stream's sound heard as a flame: an ignition as it
// starts, its own sound (the roar) while its owner fires, a tail when the
// firing stops and a quiet burn until the stream is released.
//
// The service learns all of it from what the engine already sees: the
// stream's start, moves and release, and the fire-weapon events announced
// with each shot (owner and muzzle). A sound without layer files, or a stream
// whose owner never announces a shot, plays its own sound until released.
#ifndef ZAR_SOUND_LAYERS_H
#define ZAR_SOUND_LAYERS_H

#include <cstdint>
#include <string>

#include "sound_mixer.h"

namespace zarEngine {

// The layer files read beside a sound NAME: NAME_ignite, NAME_tail and NAME_burn.
struct LayerClips {
    SoundClip ignite; // once, as the stream starts and as the firing starts again after the burn
    SoundClip tail;   // once, when the firing stops
    SoundClip burn;   // looped after the tail until the stream is released
};

// Mixer layers of one stream beside its own sound (kMainLayer).
constexpr int32_t kIgniteLayer = 1;
constexpr int32_t kTailLayer = 2;
constexpr int32_t kBurnLayer = 3;

// The layer files of the sound `name` in folder; null clips for those missing.
LayerClips LoadLayerClips(const std::string& folder, const std::string& name);

// The stream's own sound (main, the roar) has just started in the mixer at pos.
void LayersStreamStarted(const void* stream, D3DXVECTOR3 pos, SoundClip main, const LayerClips& clips,
                         int32_t sound_class);
// The stream's position was set (its owner's flame was refitted around its particles).
void LayersStreamMoved(const void* stream, D3DXVECTOR3 pos);
void LayersStreamReleased(const void* stream);
// A shot was announced by owner from the muzzle matrix (16 floats, position
// in 12-14; may be null): called by the world's event code.
void SoundHeardFire(uint32_t owner, const float* muzzle);
// Moves every stream's layers on to the mixer's clock; before each block.
void UpdateLayers();
void ResetLayers();

} // namespace zarEngine

#endif // ZAR_SOUND_LAYERS_H
