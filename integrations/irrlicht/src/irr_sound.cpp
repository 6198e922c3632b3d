// irr_sound.cpp - registered sounds and positioned streams on OpenAL Soft.
//
// A stream is one looped source, positioned in the world, attenuated by
// inverse distance clamped between the reference and maximum distances; the
// listener stands at the active camera. Without a device every call still
// keeps its handles (so a plug-in's books balance) and nothing is heard.
// Irrlicht's space is left-handed and OpenAL's right-handed: z is mirrored.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "irr_sound_files.h"
#include "irr_state.h"

namespace zarIrr {

namespace {

ALCdevice* Device() { return static_cast<ALCdevice*>(S().sound.device); }
bool Audible() { return S().sound.context != nullptr; }

// A source at (1, 2, 3) reaches OpenAL as (1, 2, -3). UpdateListener mirrors z the same way; if
// only one of the two did, front and back would swap.
void Place(ALuint source, const D3DXVECTOR3& pos) { alSource3f(source, AL_POSITION, pos.x, pos.y, -pos.z); }

// Writes so.device and so.context only once both exist. On failure so is left as it was and the
// reason goes to *why.
bool OpenLoopback(SoundState& so, std::string* why) {
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_FALSE) {
        *why = "no ALC_SOFT_loopback";
        return false;
    }
    // The extension's entry points are fetched at run time, not linked. A null one leaves device
    // null and so takes the same failure path as a refused open.
    const auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    ALCdevice* device = open != nullptr ? open(nullptr) : nullptr;
    if (device == nullptr) {
        *why = "the loopback device did not open";
        return false;
    }
    // Plain stereo panning, no head-related filters: the same image on every machine.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(kLoopbackRate), ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr) {
        // Nothing else holds the device yet, so it has to be closed here or it would leak.
        alcCloseDevice(device);
        *why = "the loopback device refused 48 kHz stereo float";
        return false;
    }
    so.device = device;
    so.context = context;
    return true;
}

bool OpenDefault(SoundState& so, std::string* why) {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) {
        *why = "no audio device";
        return false;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        alcCloseDevice(device);
        *why = "the audio device gave no context";
        return false;
    }
    so.device = device;
    so.context = context;
    return true;
}

// Looks the pointer up by address and does not read through it, so a null or already released
// handle gives null instead of a read of freed memory.
zarQSoundStream* LiveStream(zarQSoundStream* stream) {
    return stream != nullptr && S().sound.streams.count(stream) != 0 ? stream : nullptr;
}

} // namespace

// Whatever was open is closed first, so changing the output also drops the registered sounds and
// streams. None succeeds with nothing open; a failed open returns false and leaves the state
// silent, where registering and querying still hand out handles.
bool OpenSound(SoundOutput output) {
    SoundState& so = S().sound;
    CloseSound();
    if (output == SoundOutput::None) return true;
    std::string why;
    const bool opened = output == SoundOutput::Loopback ? OpenLoopback(so, &why) : OpenDefault(so, &why);
    if (!opened) {
        LogLine("sound: " + why + "; the run is silent\n", false);
        return false;
    }
    // The al calls act on the current context, so this comes before the distance model is set and
    // before LoadSoundBuffer can run.
    alcMakeContextCurrent(static_cast<ALCcontext*>(so.context));
    // With a rolloff of 1 the gain is reference / distance between the two limits. For 100 and
    // 4000 it is 1 up to 100, 0.5 at 200, and stays at 0.025 beyond 4000.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    so.output = output;
    return true;
}

// The order matters: sources go before buffers, because OpenAL will not delete a buffer still
// attached to a source, and both go while the context is current. Stream handles are freed here
// without counting as released, and next_sound keeps its value.
void CloseSound() {
    SoundState& so = S().sound;
    for (zarQSoundStream* stream : so.streams) {
        if (stream->source != 0) alDeleteSources(1, &stream->source);
        delete stream;
    }
    so.streams.clear();
    for (const auto& sound : so.sounds)
        if (sound.second != 0) alDeleteBuffers(1, &sound.second);
    so.sounds.clear();
    if (so.context != nullptr) {
        // A context should not be current when it is destroyed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(so.context));
        alcCloseDevice(Device());
    }
    so.context = nullptr;
    so.device = nullptr;
    so.output = SoundOutput::None;
}

void SetSoundFolder(const std::string& folder) { S().sound.folder = folder; }

// Streams queried later read the stored values; those that already have a source are updated in
// the loop, so old and new attenuate alike.
void SetSoundDistances(float reference, float maximum) {
    SoundState& so = S().sound;
    so.reference = reference;
    so.maximum = maximum;
    for (zarQSoundStream* stream : so.streams) {
        if (stream->source == 0) continue;
        alSourcef(stream->source, AL_REFERENCE_DISTANCE, reference);
        alSourcef(stream->source, AL_MAX_DISTANCE, maximum);
    }
}

// Appends to *out, two floats a frame: 480 frames add 960 floats. Without a loopback output the
// added samples stay zero, so the length is the same either way.
void RenderSound(uint32_t frames, std::vector<float>* out) {
    SoundState& so = S().sound;
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(frames) * 2, 0.0f);
    if (so.output != SoundOutput::Loopback || frames == 0) return;
    static const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(Device(), "alcRenderSamplesSOFT"));
    if (render != nullptr) render(Device(), out->data() + at, static_cast<ALCsizei>(frames));
}

void UpdateListener() {
    State& s = S();
    // s.device is the Irrlicht device, not the audio one; both have to exist.
    if (!Audible() || s.device == nullptr) return;
    irr::scene::ICameraSceneNode* camera = s.device->getSceneManager()->getActiveCamera();
    if (camera == nullptr) return;
    const irr::core::vector3df eye = camera->getAbsolutePosition();
    irr::core::vector3df forward = camera->getTarget() - eye;
    forward.normalize();
    const irr::core::vector3df up = camera->getUpVector();
    alListener3f(AL_POSITION, eye.X, eye.Y, -eye.Z);
    // OpenAL takes the forward vector first, then up, in one array of six.
    const ALfloat orientation[6] = {forward.X, forward.Y, -forward.Z, up.X, up.Y, -up.Z};
    alListenerfv(AL_ORIENTATION, orientation);
}

size_t RegisteredSoundCount() { return S().sound.sounds.size(); }
size_t LiveStreamCount() { return S().sound.streams.size(); }
uint64_t StreamsCreated() { return S().sound.created; }
uint64_t StreamsReleased() { return S().sound.released; }

} // namespace zarIrr

using namespace zarIrr;

extern "C" {

ZARQ_API int32_t zarQSound_RegisterSound(const char* name, int32_t sound_class) {
    (void)sound_class;
    if (name == nullptr || name[0] == '\0') return 0;
    SoundState& so = S().sound;
    uint32_t buffer = 0;
    if (Audible()) {
        std::string why;
        buffer = LoadSoundBuffer(so.folder, name, &why);
        // An empty folder gives 0 without a reason, so only a real failure to load is logged.
        if (buffer == 0 && !so.folder.empty()) LogLine("sound: " + why + "; silent\n", false);
    }
    // Ids start at 1, which keeps 0 free to mean a missing name. A sound that did not load still
    // gets its id, with buffer 0.
    const int32_t id = so.next_sound++;
    so.sounds.emplace(id, buffer);
    return id;
}

ZARQ_API void zarQSound_UnregisterSound(int32_t sound) {
    SoundState& so = S().sound;
    const auto found = so.sounds.find(sound);
    if (found == so.sounds.end()) return;
    // Streams still playing it go quiet first: OpenAL keeps a queued buffer.
    for (zarQSoundStream* stream : so.streams) {
        if (stream->sound != sound || stream->source == 0) continue;
        // The buffer of a playing source cannot be changed, so it is stopped first; detaching then
        // lets the delete below succeed. The streams themselves stay live until released.
        alSourceStop(stream->source);
        alSourcei(stream->source, AL_BUFFER, 0);
    }
    if (found->second != 0) alDeleteBuffers(1, &found->second);
    so.sounds.erase(found);
}

// An unknown id gives null, but a known silent sound still gives a stream, with source 0.
ZARQ_API zarQSoundStream* zarQSound_QueryStream(int32_t sound, int32_t mode) {
    (void)mode;
    SoundState& so = S().sound;
    const auto found = so.sounds.find(sound);
    if (found == so.sounds.end()) return nullptr;
    zarQSoundStream* stream = new zarQSoundStream{sound, 0, {0.0f, 0.0f, 0.0f}, false};
    if (Audible() && found->second != 0) {
        ALuint source = 0;
        alGenSources(1, &source);
        if (alGetError() == AL_NO_ERROR && source != 0) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(found->second));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcef(source, AL_REFERENCE_DISTANCE, so.reference);
            alSourcef(source, AL_MAX_DISTANCE, so.maximum);
            alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
            stream->source = source;
        }
    }
    so.streams.insert(stream);
    ++so.created;
    return stream;
}

ZARQ_API void zarQSound_SetStreamPosition(zarQSoundStream* stream, const D3DXVECTOR3* pos) {
    zarQSoundStream* live = LiveStream(stream);
    if (live == nullptr || pos == nullptr) return;
    // Kept for silent streams too.
    live->pos = *pos;
    if (live->source != 0) Place(live->source, *pos);
}

ZARQ_API void zarQSound_PlayStream(zarQSoundStream* stream) {
    zarQSoundStream* live = LiveStream(stream);
    // Playing an already playing source would restart it from the beginning, so a repeated call
    // does nothing.
    if (live == nullptr || live->playing) return;
    live->playing = true;
    if (live->source != 0) alSourcePlay(live->source);
}

// A second release of the same handle finds nothing in the set and is not counted.
ZARQ_API void zarQSound_ReleaseStream(zarQSoundStream* stream) {
    zarQSoundStream* live = LiveStream(stream);
    if (live == nullptr) return;
    if (live->source != 0) {
        alSourceStop(live->source);
        alDeleteSources(1, &live->source);
    }
    // The handle leaves the set before its memory is freed, so LiveStream does not accept it
    // afterwards.
    S().sound.streams.erase(live);
    ++S().sound.released;
    delete live;
}

} // extern "C"
