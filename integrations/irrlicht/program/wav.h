// wav.h - writing the program's outputs (the WAV container is the scene library's wav_file.h).
#ifndef ZAR_IRR_PROGRAM_WAV_H
#define ZAR_IRR_PROGRAM_WAV_H

#include <cstdint>
#include <string>
#include <vector>

namespace flamerIrr {

// Writes bytes to path through a temporary name, renamed when complete;
// false with "path: reason" in *error.
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

} // namespace flamerIrr

#endif // ZAR_IRR_PROGRAM_WAV_H
