// sound.cpp - registered sounds and positioned sound streams.
//
// Stream handles are checked against the live set, so a released or foreign
// handle is ignored rather than written through.
#include "engine_state.h"
#include "sound_output.h"

using namespace zarEngine;

namespace {

// Fields not set here stay value-initialised; callers add name, arg or pos where the kind of event
// has one.
zarHost::SoundEvent Event(zarHost::SoundEvent::Kind kind, int32_t sound, zarQSoundStream* stream) {
    zarHost::SoundEvent event{};
    event.kind = kind;
    event.sound = sound;
    event.stream = stream;
    return event;
}

// Looks the address up without reading through it, so a handle to a stream already deleted can be
// passed in.
zarQSoundStream* LiveStream(zarQSoundStream* stream) {
    return stream != nullptr && S().streams.count(stream) != 0 ? stream : nullptr;
}

} // namespace

extern "C" {

ZARQ_API int32_t zarQSound_RegisterSound(const char* name, int32_t sound_class) {
    LogCall("zarQSound_RegisterSound");
    State& s = S();
    int32_t id = 0;
    if (s.sounds_available && name != nullptr && name[0] != '\0') {
        // Ids start at 1, which leaves 0 to mean that registration failed. The same name
        // registered twice gets two ids.
        id = s.next_sound++;
        s.sounds.emplace(id, name);
        SoundRegistered(id, name, sound_class);
    }
    // Refused registrations are recorded too, with id 0.
    if (s.recording) {
        zarHost::SoundEvent event = Event(zarHost::SoundEvent::Register, id, nullptr);
        event.name = name != nullptr ? name : "";
        event.arg = sound_class;
        s.sound_events.push_back(event);
    }
    return id;
}

ZARQ_API void zarQSound_UnregisterSound(int32_t sound) {
    LogCall("zarQSound_UnregisterSound");
    State& s = S();
    // Erasing an unknown id does nothing. Streams already made from this sound stay in the live
    // set until they are released.
    s.sounds.erase(sound);
    SoundUnregistered(sound);
    if (s.recording) s.sound_events.push_back(Event(zarHost::SoundEvent::Unregister, sound, nullptr));
}

ZARQ_API zarQSoundStream* zarQSound_QueryStream(int32_t sound, int32_t mode) {
    LogCall("zarQSound_QueryStream");
    State& s = S();
    zarQSoundStream* stream = nullptr;
    if (s.streams_available && s.sounds.count(sound) != 0) {
        // A new stream is stopped and at the origin. The live set owns it until ReleaseStream or
        // ResetSounds deletes it.
        stream = new zarQSoundStream{sound, mode, {0.0f, 0.0f, 0.0f}, false};
        s.streams.insert(stream);
    }
    // A failed query is recorded with a null stream.
    if (s.recording) {
        zarHost::SoundEvent event = Event(zarHost::SoundEvent::QueryStream, sound, stream);
        event.arg = mode;
        s.sound_events.push_back(event);
    }
    return stream;
}

ZARQ_API void zarQSound_SetStreamPosition(zarQSoundStream* stream, const D3DXVECTOR3* pos) {
    LogCall("zarQSound_SetStreamPosition");
    State& s = S();
    zarQSoundStream* live = LiveStream(stream);
    // A null position leaves the stream where it was; the event below is still recorded.
    if (live != nullptr && pos != nullptr) {
        live->pos = *pos;
        StreamMoved(live);
    }
    if (s.recording) {
        // Holds the handle as the caller gave it, live or not, and 0 for the sound.
        zarHost::SoundEvent event = Event(zarHost::SoundEvent::SetPosition, 0, stream);
        if (pos != nullptr) event.pos = *pos;
        s.sound_events.push_back(event);
    }
}

ZARQ_API void zarQSound_PlayStream(zarQSoundStream* stream) {
    LogCall("zarQSound_PlayStream");
    State& s = S();
    zarQSoundStream* live = LiveStream(stream);
    // Playing a stream that already plays starts nothing again, so StreamStarted is called once in
    // a stream's life.
    if (live != nullptr && !live->playing) {
        live->playing = true;
        StreamStarted(live);
    }
    if (s.recording) s.sound_events.push_back(Event(zarHost::SoundEvent::Play, 0, stream));
}

ZARQ_API void zarQSound_ReleaseStream(zarQSoundStream* stream) {
    LogCall("zarQSound_ReleaseStream");
    State& s = S();
    zarQSoundStream* live = LiveStream(stream);
    if (live != nullptr) {
        // The order matters: the output hears of the release while the stream still exists, then
        // the set forgets it, and only then is it deleted.
        StreamReleased(live);
        s.streams.erase(live);
        delete live;
    }
    // Only the pointer's value is stored, for matching with earlier events; the stream behind it
    // may be gone by now.
    if (s.recording) s.sound_events.push_back(Event(zarHost::SoundEvent::ReleaseStream, 0, stream));
}

} // extern "C"

namespace zarEngine {

void ResetSounds() {
    State& s = S();
    for (zarQSoundStream* stream : s.streams) delete stream;
    s.streams.clear();
    s.sounds.clear();
    s.sound_events.clear();
    // Numbering starts over, so an id kept from before the reset can come to name a different
    // sound.
    s.next_sound = 1;
    s.sounds_available = true;
    s.streams_available = true;
    ResetSoundOutput();
}

} // namespace zarEngine

namespace zarHost {

// Both switches affect later calls only; sounds and streams that exist already are kept.
void SetSoundsAvailable(bool on) { S().sounds_available = on; }
void SetStreamsAvailable(bool on) { S().streams_available = on; }
size_t RegisteredSoundCount() { return S().sounds.size(); }
size_t LiveStreamCount() { return S().streams.size(); }

bool StreamPlaying(const zarQSoundStream* stream) {
    const auto& streams = S().streams;
    // The cast only matches the set's key type; nothing is changed through it.
    const auto found = streams.find(const_cast<zarQSoundStream*>(stream));
    return found != streams.end() && (*found)->playing;
}

// The origin is returned for a handle that is not live and also for a stream not yet moved, so the
// result alone cannot tell them apart.
D3DXVECTOR3 StreamPosition(const zarQSoundStream* stream) {
    const auto& streams = S().streams;
    const auto found = streams.find(const_cast<zarQSoundStream*>(stream));
    return found != streams.end() ? (*found)->pos : D3DXVECTOR3{0.0f, 0.0f, 0.0f};
}

const std::vector<SoundEvent>& SoundEvents() { return S().sound_events; }

} // namespace zarHost
