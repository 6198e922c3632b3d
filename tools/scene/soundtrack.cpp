// soundtrack.cpp - the soundtrack of a demo run.
#include "scene/soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/locations.h"
#include "scene/scene.h"

namespace zarScene {

namespace {

// Full scale 1.0 gives 0 dBFS, 0.5 about -6 and 0.001 gives -60; silence gives minus infinity.
float Dbfs(double level) { return level > 0.0 ? static_cast<float>(20.0 * std::log10(level)) : -INFINITY; }

} // namespace

std::string DefaultSoundFolder() {
    const std::string installed = FindBesideExecutable({"../" ZARQ_INSTALL_DATADIR "/zarq/sounds/flamer_loop.wav"});
    // Installed: share/zarq/sounds beside bin/; the build tree links its share/zarq to data/.
    if (installed.empty()) return std::string();
    // Cutting at the last slash turns the found file into its folder.
    return installed.substr(0, installed.rfind('/'));
}

zarHost::Listener CameraListener(const zarHost::Camera& camera) {
    // Not normalised: the range camera gives (225, -85, 380).
    const D3DXVECTOR3 forward = {camera.target.x - camera.eye.x, camera.target.y - camera.eye.y,
                                 camera.target.z - camera.eye.z};
    return {camera.eye, forward, camera.up};
}

void Soundtrack::AfterFrame() {
    // Marks where this frame's block begins, since MixFrame adds to the samples of earlier frames.
    const size_t start = samples_.size();
    zarHost::MixFrame(&samples_);
    const size_t count = samples_.size() - start;
    most_heard_ = std::max(most_heard_, zarHost::StreamsHeard());
    // An empty block would divide by zero below.
    if (count == 0) return;
    double energy = 0.0;
    for (size_t i = start; i < samples_.size(); ++i) energy += static_cast<double>(samples_[i]) * samples_[i];
    // The level is taken over both channels together, and 0.001 is -60 dBFS. Half the count is
    // added because samples are interleaved stereo: 1600 samples add 800.
    if (std::sqrt(energy / static_cast<double>(count)) > 0.001) audible_frames_ += static_cast<double>(count / 2);
}

float Soundtrack::PeakDbfs() const {
    float peak = 0.0f;
    for (float v : samples_) peak = std::max(peak, std::fabs(v));
    return Dbfs(peak);
}

float Soundtrack::RmsDbfs() const {
    // Without samples the mean would be 0 / 0.
    if (samples_.empty()) return -INFINITY;
    double energy = 0.0;
    for (float v : samples_) energy += static_cast<double>(v) * v;
    return Dbfs(std::sqrt(energy / static_cast<double>(samples_.size())));
}

std::vector<uint8_t> EncodeFloatWav(const std::vector<float>& stereo) {
    return EncodeFloatWav(stereo, zarHost::kMixRate);
}

} // namespace zarScene
