// irr_sound_files.h - reading a sound into an OpenAL buffer.
#ifndef ZAR_IRR_SOUND_FILES_H
#define ZAR_IRR_SOUND_FILES_H

#include <cstdint>
#include <string>

namespace zarIrr {

// The buffer of folder/name.wav (.flac, .ogg), or 0 with the reason in *error.
// A current OpenAL context is needed.
uint32_t LoadSoundBuffer(const std::string& folder, const std::string& name, std::string* error);

} // namespace zarIrr

#endif // ZAR_IRR_SOUND_FILES_H
