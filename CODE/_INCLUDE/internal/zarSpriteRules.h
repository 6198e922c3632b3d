// zarSpriteRules.h - what every engine of this tree does alike when it draws a
// sprite, so that one frame looks alike in each: which picture variant a
// sprite shows (engine-private).
#ifndef ZAR_SPRITE_RULES_H
#define ZAR_SPRITE_RULES_H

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

} // namespace zarq::detail

#endif // ZAR_SPRITE_RULES_H
