// wav.h - a stereo float soundtrack as a WAV file.
#ifndef ZAR_IRR_PROGRAM_WAV_H
#define ZAR_IRR_PROGRAM_WAV_H

#include <cstdint>
#include <string>
#include <vector>

namespace flamerIrr {

// The bytes of a 32-bit float WAV of interleaved stereo frames at rate.
std::vector<uint8_t> EncodeFloatWav(const std::vector<float>& stereo, uint32_t rate);
// Writes bytes to path through a temporary name, renamed when complete;
// false with "path: reason" in *error.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

} // namespace flamerIrr

#endif // ZAR_IRR_PROGRAM_WAV_H
