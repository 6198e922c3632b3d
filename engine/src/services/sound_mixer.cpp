// sound_mixer.cpp - voices, distance and panning, fades and the limiter.
//
// Only +, *, / and sqrt on floats, in a fixed order (voices in start order,
// samples in time order), so every build gives the same bits; the sources are
// built without contraction into fused multiply-adds.
#include "sound_mixer.h"

#include <algorithm>
#include <cmath>

namespace zarEngine {

namespace {

// Limiter: instant attack to the ceiling, a 100 ms release of the peak follower.
constexpr float kCeiling = 0.98f;
constexpr float kRelease = 0.99979168f; // exp(-1 / (0.1 s * 48000))
constexpr float kTiny = 1e-6f;

float Dot(D3DXVECTOR3 a, D3DXVECTOR3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DXVECTOR3 Cross(D3DXVECTOR3 a, D3DXVECTOR3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3DXVECTOR3 Minus(D3DXVECTOR3 a, D3DXVECTOR3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The listener's right-hand axis, unit length; +x when the frame is degenerate.
D3DXVECTOR3 RightAxis(const zarHost::Listener& l) {
    D3DXVECTOR3 forward = l.forward;
    if (Dot(forward, forward) < kTiny) forward = {0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 up = l.up;
    if (Dot(up, up) < kTiny) up = {0.0f, 1.0f, 0.0f};
    D3DXVECTOR3 right = Cross(up, forward);
    float length = std::sqrt(Dot(right, right));
    if (length < kTiny) {
        right = Cross(std::fabs(forward.y) < 0.9f * std::sqrt(Dot(forward, forward)) ? D3DXVECTOR3{0.0f, 1.0f, 0.0f}
                                                                                      : D3DXVECTOR3{0.0f, 0.0f, 1.0f},
                      forward);
        length = std::sqrt(Dot(right, right));
        if (length < kTiny) return {1.0f, 0.0f, 0.0f};
    }
    return {right.x / length, right.y / length, right.z / length};
}

} // namespace

SoundMixer& Mixer() {
    static SoundMixer mixer;
    return mixer;
}

void SoundMixer::Reset() {
    voices_.clear();
    buses_.clear();
    listener_ = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    reference_ = zarHost::kMixReferenceDistance;
    maximum_ = zarHost::kMixMaximumDistance;
    envelope_ = 0.0f;
    carry_ = 0.0;
    clock_ = 0;
    heard_ = 0;
}

SoundMixer::Voice* SoundMixer::Find(const void* key, int32_t layer) {
    if (key == nullptr) return nullptr;
    for (Voice& v : voices_)
        if (v.key == key && v.layer == layer && !v.stopping) return &v;
    return nullptr;
}

void SoundMixer::Start(const void* key, SoundClip clip, int32_t sound_class, D3DXVECTOR3 pos) {
    StartLayer(key, kMainLayer, std::move(clip), sound_class, pos, true, zarHost::kMixFadeFrames);
}

void SoundMixer::StartLayer(const void* key, int32_t layer, SoundClip clip, int32_t sound_class, D3DXVECTOR3 pos,
                            bool loop, uint32_t fade_in) {
    if (key == nullptr || clip == nullptr || clip->empty() || Find(key, layer) != nullptr) return;
    voices_.push_back(
        {key, layer, std::move(clip), 0, sound_class, pos, 0, std::max<uint32_t>(1, fade_in), loop, false, true, 0.0f, 0.0f});
}

void SoundMixer::Move(const void* key, D3DXVECTOR3 pos) {
    for (Voice& v : voices_)
        if (v.key == key && !v.stopping) v.pos = pos;
}

void SoundMixer::FadeOut(Voice* v, uint32_t frames) {
    // The fade goes on from the level reached, at the new pace.
    const uint32_t span = std::max<uint32_t>(1, frames);
    v->level = static_cast<uint32_t>(static_cast<uint64_t>(v->level) * span / v->span);
    v->span = span;
    v->stopping = true;
}

void SoundMixer::Stop(const void* key) {
    if (key == nullptr) return;
    // Layers already fading slowly are hurried too: a released stream is gone within the fade time.
    for (Voice& v : voices_)
        if (v.key == key && (!v.stopping || v.span > zarHost::kMixFadeFrames)) FadeOut(&v, zarHost::kMixFadeFrames);
    // Its key may come back at once as a new stream's.
    for (Voice& v : voices_)
        if (v.key == key) v.key = nullptr;
}

void SoundMixer::StopLayer(const void* key, int32_t layer, uint32_t fade_out) {
    if (Voice* v = Find(key, layer)) FadeOut(v, fade_out);
}

bool SoundMixer::Playing(const void* key, int32_t layer) const {
    return const_cast<SoundMixer*>(this)->Find(key, layer) != nullptr;
}

void SoundMixer::SetBusVolume(int32_t sound_class, float volume) {
    buses_[sound_class] = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f;
}

void SoundMixer::SetDistances(float reference, float maximum) {
    if (!std::isfinite(reference) || !std::isfinite(maximum) || reference <= 0.0f) return;
    reference_ = reference;
    maximum_ = std::max(reference, maximum);
}

float SoundMixer::BusVolume(int32_t sound_class) const {
    const auto found = buses_.find(sound_class);
    return found != buses_.end() ? found->second : 1.0f;
}

void SoundMixer::TargetGains(const Voice& v, float* left, float* right) const {
    const D3DXVECTOR3 to = Minus(v.pos, listener_.pos);
    const float distance = std::sqrt(Dot(to, to));
    // Inverse distance, clamped to [reference, maximum].
    const float clamped = std::min(std::max(distance, reference_), maximum_);
    const float gain = std::isfinite(clamped) ? reference_ / clamped * BusVolume(v.sound_class) : 0.0f;
    // Constant power: left^2 + right^2 = gain^2, split by the direction's
    // component along the listener's right axis.
    float side = 0.0f;
    if (distance > kTiny && std::isfinite(distance)) side = Dot(to, RightAxis(listener_)) / distance;
    side = std::min(1.0f, std::max(-1.0f, side));
    *left = gain * std::sqrt(0.5f * (1.0f - side));
    *right = gain * std::sqrt(0.5f * (1.0f + side));
}

void SoundMixer::Mix(uint32_t frames, std::vector<float>* out) {
    scratch_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    clock_ += frames;
    std::vector<const void*> heard;
    const float inverse_frames = frames > 0 ? 1.0f / static_cast<float>(frames) : 0.0f;
    for (Voice& v : voices_) {
        float left = 0.0f, right = 0.0f;
        TargetGains(v, &left, &right);
        if (v.fresh) {
            v.left = left;
            v.right = right;
            v.fresh = false;
        }
        // Gains move in a straight line from the last block's to this one's.
        const float from_left = v.left, from_right = v.right;
        const float step_left = (left - from_left) * inverse_frames, step_right = (right - from_right) * inverse_frames;
        // Locals, so that the loop keeps them in registers.
        const float* const clip = v.clip->data();
        const size_t length = v.clip->size();
        float* const mixed = scratch_.data();
        size_t cursor = v.cursor;
        uint32_t level = v.level;
        const uint32_t span = v.span;
        const float inverse_fade = 1.0f / static_cast<float>(span);
        const bool stopping = v.stopping;
        bool sounded = false;
        for (uint32_t i = 0; i < frames; ++i) {
            if (stopping) {
                if (level == 0) break;
                --level;
            } else if (level < span) {
                ++level;
            }
            if (cursor == length) { // a one-shot's end
                level = 0;
                break;
            }
            const float t = static_cast<float>(i + 1);
            const float fade = static_cast<float>(level) * inverse_fade;
            const float sample = clip[cursor] * fade;
            cursor = cursor + 1 == length && v.loop ? 0 : cursor + 1;
            mixed[2 * i] += sample * (from_left + step_left * t);
            mixed[2 * i + 1] += sample * (from_right + step_right * t);
            sounded = true;
        }
        if (cursor == length) {
            v.stopping = true;
            level = 0;
        }
        v.cursor = cursor;
        v.level = level;
        v.left = left;
        v.right = right;
        // A released stream's voices fade without a key: each counts as one.
        if (sounded && (left > 0.0f || right > 0.0f) &&
            (v.key == nullptr || std::find(heard.begin(), heard.end(), v.key) == heard.end()))
            heard.push_back(v.key);
    }
    heard_ = heard.size();
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [](const Voice& v) { return v.stopping && v.level == 0; }),
                  voices_.end());

    // The limiter follows the louder channel's peak: the gain it applies keeps
    // every sample at or under the ceiling, and recovers over the release.
    out->reserve(out->size() + scratch_.size());
    for (uint32_t i = 0; i < frames; ++i) {
        float l = scratch_[2 * i], r = scratch_[2 * i + 1];
        if (!std::isfinite(l)) l = 0.0f;
        if (!std::isfinite(r)) r = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        envelope_ = std::max(peak, envelope_ * kRelease);
        if (envelope_ < 1e-20f) envelope_ = 0.0f; // no denormals in long silences
        const float gain = envelope_ > kCeiling ? kCeiling / envelope_ : 1.0f;
        out->push_back(std::min(1.0f, std::max(-1.0f, l * gain)));
        out->push_back(std::min(1.0f, std::max(-1.0f, r * gain)));
    }
}

void SoundMixer::MixFrameStep(float dt, std::vector<float>* out) {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    const double exact = carry_ + static_cast<double>(dt) * zarHost::kMixRate;
    const double whole = std::floor(exact);
    carry_ = exact - whole;
    // A longer step is a stall, not play: it is mixed as a quarter second.
    Mix(static_cast<uint32_t>(std::min(whole, 0.25 * zarHost::kMixRate)), out);
}

} // namespace zarEngine
