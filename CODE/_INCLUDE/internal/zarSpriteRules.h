// zarSpriteRules.h - what every engine of this tree does alike when it draws a
// sprite, so that one frame looks alike in each: which picture variant and
// which phase of it a sprite shows (engine-private).
#ifndef ZAR_SPRITE_RULES_H
#define ZAR_SPRITE_RULES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zarq::detail {

// A hash of a sprite's position (FNV-1a over the coordinates' bits, mixed),
// whose remainder by an atlas's variant count picks the row a sprite shows:
// steady for a sprite that stays put, scattered over neighbours.
inline __attribute__((always_inline)) uint32_t SpritePositionHash(float x, float y, float z) {
    uint32_t h = 2166136261u;
    for (const float f : {x, y, z}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ bits) * 16777619u;
        h ^= h >> 13;
    }
    return h;
}

// The atlas column a sprite shows at shader time time (0..1 over a particle's
// life): the phase painted nearest that time, phase k being painted at
// k / (phases - 1). A time outside 0..1 is clamped; -1 (none) and NaN show
// the first phase.
inline uint32_t SpritePhase(float time, uint32_t phases) {
    const float t = std::isfinite(time) ? std::min(1.0f, std::max(0.0f, time)) : 0.0f;
    if (phases <= 1) return 0;
    return std::min(phases - 1, static_cast<uint32_t>(t * static_cast<float>(phases - 1) + 0.5f));
}

} // namespace zarq::detail

#endif // ZAR_SPRITE_RULES_H
