// wav_file.h - a soundtrack as a WAV file: 32-bit float, interleaved stereo.
// Engine-free, so every engine's programs write the same container.
#ifndef ZAR_SCENE_WAV_FILE_H
#define ZAR_SCENE_WAV_FILE_H

#include <cstdint>
#include <vector>

namespace zarScene {

// The file's bytes: a format chunk for IEEE float (with its "fact" chunk, which
// a format other than PCM requires), then the samples as they are.
std::vector<uint8_t> EncodeFloatWav(const std::vector<float>& stereo, uint32_t rate);

} // namespace zarScene

#endif // ZAR_SCENE_WAV_FILE_H
