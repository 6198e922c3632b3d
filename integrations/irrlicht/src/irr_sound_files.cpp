// irr_sound_files.cpp - a registered sound's samples, read through libsndfile
// from the sound folder into an OpenAL buffer.
//
// Positioned sources need one channel: OpenAL Soft does not place a stereo
// buffer in space, so a file of more channels is mixed down.
#include <vector>

#include <AL/al.h>
#include <sndfile.h>

#include "irr_sound_files.h"

namespace zarIrr {

uint32_t LoadSoundBuffer(const std::string& folder, const std::string& name, std::string* error) {
    if (folder.empty()) return 0;
    for (const char* extension : {".wav", ".flac", ".ogg"}) {
        const std::string path = folder + "/" + name + extension;
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) continue;
        const size_t channels = static_cast<size_t>(info.channels);
        std::vector<float> samples(static_cast<size_t>(info.frames) * channels);
        const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
        sf_close(file);
        std::vector<int16_t> mono(static_cast<size_t>(got));
        for (size_t i = 0; i < mono.size(); ++i) {
            float sum = 0.0f;
            for (size_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
            const float v = sum / static_cast<float>(channels);
            mono[i] = static_cast<int16_t>(v >= 1.0f ? 32767 : v <= -1.0f ? -32767 : v * 32767.0f);
        }
        if (mono.empty()) {
            *error = path + ": no samples";
            return 0;
        }
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * sizeof(int16_t)),
                     info.samplerate);
        if (alGetError() != AL_NO_ERROR) {
            if (buffer != 0) alDeleteBuffers(1, &buffer);
            *error = path + ": OpenAL refused the samples";
            return 0;
        }
        return buffer;
    }
    *error = folder + "/" + name + ".wav (.flac, .ogg): no such sound";
    return 0;
}

} // namespace zarIrr
