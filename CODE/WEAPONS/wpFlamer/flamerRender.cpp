// flamerRender.cpp - draws a flame stream's particles as sprites.
//
// Growth and fading are computed here from age and lifetime alone; the pass
// reads the particles and changes nothing.
#include <cfloat>
#include <cstdint>
#include <type_traits>

#include "flamer_internal.h"
#include "wpFlamer.h"
#include <zarq/zarFastMath.h>

namespace {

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

} // namespace

void zarFlamerClass::RenderParticles(flamer_client* client) {
    const float inv_grow = Reciprocal(grow_time);
    const float inv_fade = Reciprocal(fade_time);
    const float inv_frozen = Reciprocal(frozen_time);
    const float start_size = static_cast<float>(grow_from) * size * 0.01f;

    // Everything else the sprites need, read once: the engine's calls cannot
    // change it behind the pass's back then.
    const int32_t grow_ticks = grow_time;
    const int32_t fade_ticks = fade_time;
    const int32_t prestep = prestep_time;
    const float flame_size = size;
    const float frozen_full = frozen_size;
    const float smoke_full = smoke_size;
    const int32_t smoke_in = smoke_grow;
    const int32_t smoke_out = smoke_fade;
    const uint32_t flame_argb = color;
    const uint32_t smoke_argb = smoke_color;
    const faded_colour flame_fade(color);
    const faded_colour frozen_fade(frozen_color);
    const faded_colour smoke_fade_colour(smoke_color);
    zarQShader* const frozen_sprite = frozen_shader_handle;
    zarQShader* const smoke_sprite = smoke_shader_handle;
    zarQShader* flame_shaders[WP_FLAMER_SHADER_SLOTS];
    for (int32_t i = 0; i < WP_FLAMER_SHADER_SLOTS; ++i) flame_shaders[i] = shader_handle[i];
    const chain_look_ahead ahead(particle_pool);

    // Chain order, oldest first; a scattered chain is prefetched along the
    // hints the update left.
    const auto walk = [&](auto hinted) {
        for (const flamer_particle* p = client->head; p != nullptr; p = p->stream_next) {
            if (hinted) ahead.Prefetch<0>(p);
            const int32_t age = p->age;
            const int32_t lifetime = p->lifetime;
            switch (p->state) {
            case PARTICLE_MASTER:
            case PARTICLE_FOLLOWER: {
                if (age <= prestep) break;
                const int64_t fade_start = TickSpan(lifetime, fade_ticks);
                zarQShader_SetTime(CapTime(static_cast<float>(age) * (1.0f / static_cast<float>(fade_start))));
                float sprite = flame_size;
                if (age < grow_ticks) {
                    const float g = static_cast<float>(age) * inv_grow;
                    sprite = (1.0f - g) * start_size + g * flame_size;
                }
                sprite *= p->size_scale;
                uint32_t argb = flame_argb;
                if (age > fade_start) argb = flame_fade.At(static_cast<float>(TickSpan(lifetime, age)) * inv_fade);
                zarQShader_DrawSprite(flame_shaders[p->shader_slot], &p->position, sprite, argb, p->angle, 0, 1.0f);
                break;
            }
            case PARTICLE_FROZEN:
            case PARTICLE_FROZEN_FOLLOWER: {
                const float w = static_cast<float>(TickSpan(lifetime, age)) * inv_frozen;
                zarQShader_SetTime(frozen_sprite != nullptr ? CapTime(1.0f - w) : 0.9f);
                const uint32_t argb = frozen_fade.At(w);
                zarQShader* const shader = frozen_sprite != nullptr ? frozen_sprite : flame_shaders[p->shader_slot];
                float sprite = frozen_full;
                if (age < grow_ticks) {
                    const float g = static_cast<float>(age) * inv_grow;
                    sprite = (1.0f - g) * start_size + g * frozen_full;
                }
                sprite *= p->size_scale;
                zarQShader_DrawSprite(shader, &p->position, sprite, argb, p->angle, 0, 1.0f);
                break;
            }
            default: { // PARTICLE_SMOKE: drawn under the time set last
                uint32_t argb = smoke_argb;
                if (age < smoke_in)
                    argb = smoke_fade_colour.At(Ratio(age, smoke_in));
                else if (age > TickSpan(lifetime, smoke_out))
                    argb = smoke_fade_colour.At(Ratio(TickSpan(lifetime, age), smoke_out));
                zarQShader_DrawSprite(smoke_sprite, &p->position, smoke_full * p->size_scale, argb, p->angle, 0,
                                      1.0f);
                break;
            }
            }
        }
    };
    if (StreamIsScattered(client))
        walk(std::true_type());
    else
        walk(std::false_type());
    zarQShader_SetTime(-1.0f);
}
