// soundtrack.h - the demo's soundtrack: the engine's mixer heard from the
// camera, its levels, and the float WAV it is written as.
#ifndef ZAR_SCENE_SOUNDTRACK_H
#define ZAR_SCENE_SOUNDTRACK_H

#include <cstdint>
#include <string>
#include <vector>

#include "scene/wav_file.h"

#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarRenderer.h>

namespace zarScene {

// The camera stands some 300 units from the range: full level up to there.
constexpr float kSoundReference = 300.0f;

// Where the tools find the shipped sounds: share/zarq/sounds beside bin/ when
// installed, else the source tree's data/sounds. Empty when neither exists.
std::string DefaultSoundFolder();

// The listener of a camera: at the eye, looking at the target.
zarHost::Listener CameraListener(const zarHost::Camera& camera);

// The run's sound, one block per frame, and what was heard.
class Soundtrack {
public:
    // Mixes the frame step just run and notes its levels.
    void AfterFrame();
    const std::vector<float>& Samples() const { return samples_; } // stereo, interleaved

    float PeakDbfs() const;
    float RmsDbfs() const;
    // Time with the sound above -60 dBFS (RMS of each frame's block).
    double AudibleSeconds() const { return audible_frames_ / static_cast<double>(zarHost::kMixRate); }
    size_t MostStreamsHeard() const { return most_heard_; }

private:
    std::vector<float> samples_;
    double audible_frames_ = 0.0;
    size_t most_heard_ = 0;
};

// 32-bit float stereo WAV at the mixer's rate (wav_file.h).
std::vector<uint8_t> EncodeFloatWav(const std::vector<float>& stereo);

} // namespace zarScene

#endif // ZAR_SCENE_SOUNDTRACK_H
