// sound.h - registered sounds and their streams.
#ifndef ZAR_ENGINE_SOUND_H
#define ZAR_ENGINE_SOUND_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <zarq/host/zarEngineHost.h>

// The engine's private stream record behind the opaque handle.
struct zarQSoundStream {
    int32_t sound;
    int32_t mode;
    D3DXVECTOR3 pos;
    bool playing;
};

namespace zarEngine {

struct SoundState {
    bool sounds_available = true;
    bool streams_available = true;
    int32_t next_sound = 1;
    std::unordered_map<int32_t, std::string> sounds;
    std::unordered_set<zarQSoundStream*> streams;
    std::vector<zarHost::SoundEvent> sound_events;
};

// Frees every live stream (Reset).
void ResetSounds();

} // namespace zarEngine

#endif // ZAR_ENGINE_SOUND_H
