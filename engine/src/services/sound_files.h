// sound_files.h - sounds read from the engine's sound folder.
#ifndef ZAR_SOUND_FILES_H
#define ZAR_SOUND_FILES_H

#include <string>
#include <vector>

#include "sound_mixer.h"

namespace zarEngine {

// Rates a sound file may have; anything else is refused rather than resampled.
constexpr int kMinSoundRate = 8000;
constexpr int kMaxSoundRate = 192000;
// Longest sound read, in seconds at the mixer's rate.
constexpr int kMaxSoundSeconds = 60;

// The sound folder/name.wav, .flac or .ogg (the first that exists), mixed down
// to mono and resampled once to the mixer's rate. Null with the reason when
// there is nothing to play. Files read before are kept while they stay unchanged.
SoundClip LoadSound(const std::string& folder, const std::string& name, std::string* problem);
// The same from the first of the folders that holds such a file; *used names that folder.
// A file that is there but cannot be read is the answer: later folders are not tried.
SoundClip LoadSound(const std::vector<std::string>& folders, const std::string& name, std::string* problem,
                    std::string* used);

// Mono samples at rate `from` resampled to the mixer's rate (cubic interpolation).
std::vector<float> Resample(const std::vector<float>& in, int from);

} // namespace zarEngine

#endif // ZAR_SOUND_FILES_H
