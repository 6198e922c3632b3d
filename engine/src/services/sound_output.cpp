// sound_output.cpp - registered sounds become clips, streams become voices;
// the host's side of the mixer.
#include "sound_output.h"

#include <cstdio>
#include <map>

#include "sound_files.h"
#include "sound_layers.h"
#include "sound_mixer.h"

namespace zarEngine {

namespace {

// Kept even when the clip is null, so a silent sound still has an entry under its id.
struct LoadedSound {
    SoundClip clip; // null: silent
    int32_t sound_class;
    LayerClips layers; // the flame's layers beside it, when their files exist
};

struct Output {
    std::string folder;
    std::map<int32_t, LoadedSound> sounds;
};

Output& O() {
    static Output output;
    return output;
}

// A console line as the kernel prints one.
void ConsoleLine(const std::string& text) {
    State& s = S();
    if (s.console_echo) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    if (s.recording) s.console.push_back({text, false});
}

} // namespace

// The files are read here, at registration, so starting a stream only shares clips already in
// memory. With no folder set the sound is stored silent and no console line is printed.
void SoundRegistered(int32_t id, const char* name, int32_t sound_class) {
    Output& o = O();
    LoadedSound sound{nullptr, sound_class, {}};
    if (!o.folder.empty()) {
        std::string problem;
        sound.clip = LoadSound(o.folder, name, &problem);
        if (sound.clip == nullptr) ConsoleLine("\n  sound '" + std::string(name) + "' is silent: " + problem);
        else sound.layers = LoadLayerClips(o.folder, name);
    }
    // A repeated id replaces the earlier entry; voices already playing hold their own reference to
    // the old clip.
    o.sounds[id] = sound;
}

void SoundUnregistered(int32_t id) { O().sounds.erase(id); }

// The stream's address is the key in both the mixer and the layers. An unknown or silent sound
// starts neither, and the later move and release then find nothing to act on.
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

// Stop fades every layer of the stream and clears its key, so the same address can start a new
// stream at once.
void StreamReleased(const zarQSoundStream* stream) {
    LayersStreamReleased(stream);
    Mixer().Stop(stream);
}

// The folder survives, but sounds must be registered again.
void ResetSoundOutput() {
    O().sounds.clear();
    ResetLayers();
    Mixer().Reset();
}

} // namespace zarEngine

namespace zarHost {

// Trailing slashes go, except a lone "/". Sounds already registered keep their clips.
void SetSoundFolder(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    zarEngine::O().folder = f;
}
std::string SoundFolder() { return zarEngine::O().folder; }

bool SoundLoaded(int32_t sound) {
    const auto& sounds = zarEngine::O().sounds;
    const auto found = sounds.find(sound);
    return found != sounds.end() && found->second.clip != nullptr;
}

void SetListener(const Listener& listener) { zarEngine::Mixer().SetListener(listener); }
void SetBusVolume(int32_t sound_class, float volume) { zarEngine::Mixer().SetBusVolume(sound_class, volume); }
void SetSoundDistances(float reference, float maximum) { zarEngine::Mixer().SetDistances(reference, maximum); }
// Layers move on first, so the fades they start are heard in this very block.
void MixBlock(uint32_t frames, std::vector<float>* out) {
    if (out == nullptr) return;
    zarEngine::UpdateLayers();
    zarEngine::Mixer().Mix(frames, out);
}
// At 48 kHz, steps of 1/256 s (187.5 frames) give blocks of 187 and 188 frames in turn.
void MixFrame(std::vector<float>* out) {
    if (out == nullptr) return;
    zarEngine::UpdateLayers();
    zarEngine::Mixer().MixFrameStep(zarEngine::S().frame_dt, out);
}
size_t MixerVoices() { return zarEngine::Mixer().Voices(); }
size_t StreamsHeard() { return zarEngine::Mixer().HeardInLastBlock(); }

} // namespace zarHost
