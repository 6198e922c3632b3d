// sound_mixer.h - the engine's 3-D mixer: every playing stream rendered for
// one listener into 48 kHz stereo float blocks.
//
// Plain single-threaded code with no clock: a block depends only on the calls
// made before it, so the same run gives the same samples bit for bit.
#ifndef ZAR_SOUND_MIXER_H
#define ZAR_SOUND_MIXER_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <zarq/host/zarEngineHost.h>

namespace zarEngine {

// A sound as the mixer plays it: mono samples at the mixer's rate.
using SoundClip = std::shared_ptr<const std::vector<float>>;

// A stream's sound may be heard as several layers at once (a loop and the
// one-shots around it); layer 0 is the stream's own sound.
constexpr int32_t kMainLayer = 0;

class SoundMixer {
public:
    // Drops every voice and puts listener, buses, distances and limiter back to their defaults.
    void Reset();

    // A voice for key (a stream handle) that loops clip from its start,
    // fading in; key must not have a voice already.
    void Start(const void* key, SoundClip clip, int32_t sound_class, D3DXVECTOR3 pos);
    // A voice for one layer of key: looped or played once, fading in over
    // fade_in frames (at least 1); refused while that layer already sounds.
    void StartLayer(const void* key, int32_t layer, SoundClip clip, int32_t sound_class, D3DXVECTOR3 pos, bool loop,
                    uint32_t fade_in);
    // Every layer of key moves.
    void Move(const void* key, D3DXVECTOR3 pos);
    // Every layer of key fades out and is dropped; key is free for a new voice at once.
    void Stop(const void* key);
    // One layer fades out over fade_out frames (at least 1) and is dropped.
    void StopLayer(const void* key, int32_t layer, uint32_t fade_out);
    // Whether the layer of key sounds and is not fading out.
    bool Playing(const void* key, int32_t layer) const;

    void SetListener(const zarHost::Listener& listener) { listener_ = listener; }
    void SetBusVolume(int32_t sound_class, float volume);
    void SetDistances(float reference, float maximum);

    // Appends frames stereo frames (left, right interleaved) to out.
    void Mix(uint32_t frames, std::vector<float>* out);
    // Appends one block as long as the frame step dt, carrying the fraction of
    // a sample from block to block.
    void MixFrameStep(float dt, std::vector<float>* out);
    // Frames mixed since the last Reset: the sound's own clock.
    uint64_t Clock() const { return clock_; }

    // Voices still sounding (fading ones included), and the streams heard in
    // the last block (a stream with several layers counts once).
    size_t Voices() const { return voices_.size(); }
    size_t HeardInLastBlock() const { return heard_; }

private:
    struct Voice {
        const void* key;  // the stream; kept while a layer fades out, null once the stream is released
        int32_t layer;
        SoundClip clip;
        size_t cursor;
        int32_t sound_class;
        D3DXVECTOR3 pos;
        uint32_t level;   // fade position, 0..span
        uint32_t span;    // frames of the fade in progress
        bool loop;        // false: dropped at the clip's end
        bool stopping;
        bool fresh;       // no block mixed yet: no gain ramp to come from
        float left, right; // gains at the end of the last block
    };

    Voice* Find(const void* key, int32_t layer);
    void TargetGains(const Voice& v, float* left, float* right) const;
    float BusVolume(int32_t sound_class) const;
    static void FadeOut(Voice* v, uint32_t frames);

    std::vector<Voice> voices_; // in start order, which is the order they are summed in
    std::map<int32_t, float> buses_;
    zarHost::Listener listener_ = {};
    float reference_ = zarHost::kMixReferenceDistance;
    float maximum_ = zarHost::kMixMaximumDistance;
    float envelope_ = 0.0f;      // the limiter's peak follower
    double carry_ = 0.0;         // fraction of a sample owed to the next frame step
    uint64_t clock_ = 0;
    std::vector<float> scratch_; // the block before the limiter
    size_t heard_ = 0;
};

// The engine's one mixer.
SoundMixer& Mixer();

} // namespace zarEngine

#endif // ZAR_SOUND_MIXER_H
