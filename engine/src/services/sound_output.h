// sound_output.h - what the sound service tells the mixer.
#ifndef ZAR_SOUND_OUTPUT_H
#define ZAR_SOUND_OUTPUT_H

#include <cstdint>

#include "engine_state.h"

namespace zarEngine {

// A sound registered under id: its file is read from the sound folder (a
// console line when there is none to play).
void SoundRegistered(int32_t id, const char* name, int32_t sound_class);
void SoundUnregistered(int32_t id);
// A live stream starts playing, moves, or is released.
void StreamStarted(const zarQSoundStream* stream);
void StreamMoved(const zarQSoundStream* stream);
void StreamReleased(const zarQSoundStream* stream);
// Drops every voice and loaded sound, and the mixer's settings (the folder stays).
void ResetSoundOutput();

} // namespace zarEngine

#endif // ZAR_SOUND_OUTPUT_H
