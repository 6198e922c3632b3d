// flamer_sprites.h - the draw's step for one particle: its sprite, size, colour
// and shader time from age and lifetime alone. The render pass hands it to the
// chain's walk; the benchmark's contiguous anchor runs the same step over an
// array.
#ifndef WP_FLAMER_SPRITES_H
#define WP_FLAMER_SPRITES_H

#include <cfloat>
#include <cstdint>

#include "flamer_internal.h"
#include "wpFlamer.h"
#include <zarq/zarFastMath.h>

namespace flamer_sprites {

// Shader times above 0.9, NaN and infinities all draw at 0.9.
inline float CapTime(float t) {
    return (t <= 0.9f && t >= -FLT_MAX) ? t : 0.9f;
}

// 1/ticks for a fade or growth period. A period of 0 has no length to spread
// over: its reciprocal is taken as 0, so the weights built on it are 0 (fully
// faded) instead of 0 x inf = NaN. Any other period, negative included, has a
// finite reciprocal and keeps the plain formula.
inline float Reciprocal(int32_t ticks) {
    return ticks != 0 ? 1.0f / static_cast<float>(ticks) : 0.0f;
}

// A ratio of ticks with the same rule as Reciprocal for an empty period.
inline float Ratio(int64_t ticks, int32_t period) {
    return period != 0 ? static_cast<float>(ticks) / static_cast<float>(period) : 0.0f;
}

// The sprite size at age: from start towards full over the growth period
// (inv_grow is its reciprocal), full from its end on.
inline float GrownSize(int32_t age, int32_t grow_ticks, float inv_grow, float start, float full) {
    if (age >= grow_ticks) return full;
    const float g = static_cast<float>(age) * inv_grow;
    return (1.0f - g) * start + g * full;
}

// A colour fading from transparent (w = 0) to itself (w = 1). Both ends of
// the lerp are made once per pass; only fading particles pay for the lerp
// and the conversion back.
struct faded_colour {
    D3DXCOLOR clear;
    D3DXCOLOR full;
    explicit faded_colour(uint32_t argb) : clear(argb & 0x00FFFFFFu), full(argb) {}
    uint32_t At(float w) const {
        D3DXCOLOR out;
        D3DXColorLerp(&out, &clear, &full, w);
        return static_cast<uint32_t>(out);
    }
};

} // namespace flamer_sprites

// What the draw reads of the class, read once per pass: the engine's calls
// cannot change it behind the pass's back then.
class flamer_sprite_step {
public:
    explicit flamer_sprite_step(const zarFlamerClass& f)
        : inv_grow_(flamer_sprites::Reciprocal(f.grow_time)),
          inv_fade_(flamer_sprites::Reciprocal(f.fade_time)),
          inv_frozen_(flamer_sprites::Reciprocal(f.frozen_time)),
          start_size_(static_cast<float>(f.grow_from) * f.size * 0.01f),
          grow_ticks_(f.grow_time),
          fade_ticks_(f.fade_time),
          prestep_(f.prestep_time),
          flame_size_(f.size),
          frozen_size_(f.frozen_size),
          smoke_size_(f.smoke_size),
          smoke_in_(f.smoke_grow),
          smoke_out_(f.smoke_fade),
          flame_argb_(f.color),
          smoke_argb_(f.smoke_color),
          flame_fade_(f.color),
          frozen_fade_(f.frozen_color),
          smoke_fade_(f.smoke_color),
          frozen_sprite_(f.frozen_shader_handle),
          smoke_sprite_(f.smoke_shader_handle) {
        for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) flame_shaders_[i] = f.shader_handle[i];
    }

    // Draws p, a flamer_particle or any record with its drawn fields, unless
    // it is a flame still within its prestep. Smoke is drawn under the shader
    // time set last.
    template <class Particle>
    __attribute__((always_inline)) void Draw(const Particle& p) const {
        using flamer_sprites::CapTime;
        using flamer_sprites::GrownSize;
        using flamer_sprites::Ratio;
        const int32_t age = p.age;
        const int32_t lifetime = p.lifetime;
        const uint8_t state = p.state;
        if (state == PARTICLE_MASTER || state == PARTICLE_FOLLOWER) {
            if (age <= prestep_) return;
            const int64_t fade_start = TickSpan(lifetime, fade_ticks_);
            zarQShader_SetTime(CapTime(static_cast<float>(age) * (1.0f / static_cast<float>(fade_start))));
            const float sprite = GrownSize(age, grow_ticks_, inv_grow_, start_size_, flame_size_) * p.size_scale;
            uint32_t argb = flame_argb_;
            if (age > fade_start) argb = flame_fade_.At(static_cast<float>(TickSpan(lifetime, age)) * inv_fade_);
            zarQShader_DrawSprite(flame_shaders_[p.shader_slot], &p.position, sprite, argb, p.angle, 0, 1.0f);
        } else if (state == PARTICLE_FROZEN || state == PARTICLE_FROZEN_FOLLOWER) {
            const float w = static_cast<float>(TickSpan(lifetime, age)) * inv_frozen_;
            zarQShader_SetTime(frozen_sprite_ != nullptr ? CapTime(1.0f - w) : 0.9f);
            const uint32_t argb = frozen_fade_.At(w);
            zarQShader* const shader = frozen_sprite_ != nullptr ? frozen_sprite_ : flame_shaders_[p.shader_slot];
            const float sprite = GrownSize(age, grow_ticks_, inv_grow_, start_size_, frozen_size_) * p.size_scale;
            zarQShader_DrawSprite(shader, &p.position, sprite, argb, p.angle, 0, 1.0f);
        } else { // PARTICLE_SMOKE
            uint32_t argb = smoke_argb_;
            if (age < smoke_in_)
                argb = smoke_fade_.At(Ratio(age, smoke_in_));
            else if (age > TickSpan(lifetime, smoke_out_))
                argb = smoke_fade_.At(Ratio(TickSpan(lifetime, age), smoke_out_));
            zarQShader_DrawSprite(smoke_sprite_, &p.position, smoke_size_ * p.size_scale, argb, p.angle, 0, 1.0f);
        }
    }

private:
    float inv_grow_;
    float inv_fade_;
    float inv_frozen_;
    float start_size_;
    int32_t grow_ticks_;
    int32_t fade_ticks_;
    int32_t prestep_;
    float flame_size_;
    float frozen_size_;
    float smoke_size_;
    int32_t smoke_in_;
    int32_t smoke_out_;
    uint32_t flame_argb_;
    uint32_t smoke_argb_;
    flamer_sprites::faded_colour flame_fade_;
    flamer_sprites::faded_colour frozen_fade_;
    flamer_sprites::faded_colour smoke_fade_;
    zarQShader* frozen_sprite_;
    zarQShader* smoke_sprite_;
    zarQShader* flame_shaders_[WP_FLAMER_SHADER_SLOTS];
};

#endif // WP_FLAMER_SPRITES_H
