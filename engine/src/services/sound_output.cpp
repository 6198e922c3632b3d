// sound_output.cpp - registered sounds become clips, streams become voices;
// the host's side of the mixer.
#include "sound_output.h"

#include <map>
#include <string>
#include <vector>

#include "sound_files.h"
#include "sound_layers.h"
#include "sound_mixer.h"

namespace zarEngine {

namespace {

struct LoadedSound {
    SoundClip clip; // null: silent
    int32_t sound_class;
    LayerClips layers;   // the flame's layers beside it, when their files exist
    std::string problem; // why it is silent, when a folder was searched
};

struct Output {
    std::vector<std::string> folders; // searched in order
    std::map<int32_t, LoadedSound> sounds;
};

Output& O() {
    static Output output;
    return output;
}

} // namespace

void SoundRegistered(int32_t id, const char* name, int32_t sound_class) {
    Output& o = O();
    LoadedSound sound{nullptr, sound_class, {}, {}};
    if (!o.folders.empty()) {
        // The layers are parts of the sound: they come from the folder it came from.
        std::string used;
        sound.clip = LoadSound(o.folders, name, &sound.problem, &used);
        if (sound.clip == nullptr)
            ConsoleWrite("\n  sound '" + std::string(name) + "' is silent: " + sound.problem, false);
        else
            sound.layers = LoadLayerClips(used, name);
    }
    o.sounds[id] = sound;
}

void SoundUnregistered(int32_t id) { O().sounds.erase(id); }

void StreamStarted(const zarQSoundStream* stream) {
    const auto found = O().sounds.find(stream->sound);
    if (found == O().sounds.end() || found->second.clip == nullptr) return;
    const LoadedSound& sound = found->second;
    Mixer().Start(stream, sound.clip, sound.sound_class, stream->pos);
    LayersStreamStarted(stream, stream->pos, sound.clip, sound.layers, sound.sound_class);
}

void StreamMoved(const zarQSoundStream* stream) {
    Mixer().Move(stream, stream->pos);
    LayersStreamMoved(stream, stream->pos);
}

void StreamReleased(const zarQSoundStream* stream) {
    LayersStreamReleased(stream);
    Mixer().Stop(stream);
}

void ResetSoundOutput() {
    O().sounds.clear();
    ResetLayers();
    Mixer().Reset();
}

} // namespace zarEngine

namespace zarHost {

void SetSoundFolders(const std::vector<std::string>& folders) {
    std::vector<std::string>& kept = zarEngine::O().folders;
    kept.clear();
    for (std::string f : folders) {
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        if (!f.empty()) kept.push_back(f);
    }
}
std::vector<std::string> SoundFolders() { return zarEngine::O().folders; }
void SetSoundFolder(const std::string& folder) { SetSoundFolders({folder}); }
std::string SoundFolder() {
    const std::vector<std::string>& folders = zarEngine::O().folders;
    return folders.empty() ? std::string() : folders.front();
}

bool SoundLoaded(int32_t sound) {
    const auto& sounds = zarEngine::O().sounds;
    const auto found = sounds.find(sound);
    return found != sounds.end() && found->second.clip != nullptr;
}

std::string SoundProblem(int32_t sound) {
    const auto& sounds = zarEngine::O().sounds;
    const auto found = sounds.find(sound);
    return found != sounds.end() && found->second.clip == nullptr ? found->second.problem : std::string();
}

void SetListener(const Listener& listener) { zarEngine::Mixer().SetListener(listener); }
void SetBusVolume(int32_t sound_class, float volume) { zarEngine::Mixer().SetBusVolume(sound_class, volume); }
void SetSoundDistances(float reference, float maximum) { zarEngine::Mixer().SetDistances(reference, maximum); }
void MixBlock(uint32_t frames, std::vector<float>* out) {
    if (out == nullptr) return;
    zarEngine::UpdateLayers();
    zarEngine::Mixer().Mix(frames, out);
}
void MixFrame(std::vector<float>* out) {
    if (out == nullptr) return;
    zarEngine::UpdateLayers();
    zarEngine::Mixer().MixFrameStep(zarEngine::FrameSeconds(), out);
}
size_t MixerVoices() { return zarEngine::Mixer().Voices(); }
size_t StreamsHeard() { return zarEngine::Mixer().HeardInLastBlock(); }

} // namespace zarHost
