// render_textures.h - the renderer's procedural sprite tiles (private).
//
// Each look is a set of small RGBA tiles built once from deterministic noise:
// a few variants, a few animation phases, and three detail levels so that
// small sprites are not sampled from a tile much finer than themselves.
#ifndef ZAR_RENDER_TEXTURES_H
#define ZAR_RENDER_TEXTURES_H

#include <cstdint>
#include <vector>

namespace zarEngine {

enum class TileKind : uint8_t { Plain, Flame, Smoke, Embers, Glow };

constexpr uint32_t kTileLevels = 3;           // 64, 32 and 16 texels a side
constexpr uint32_t kTileSize[kTileLevels] = {64, 32, 16};

struct TileSet {
    uint32_t variants = 1;
    uint32_t phases = 1;
    // texels[level][(variant * phases + phase) * size * size + y * size + x], 4 floats each (RGBA in
    // [0, 1]); floats rather than bytes because sprites read them by the million. For additive looks
    // the alpha says how white-hot the texel burns: that much of it escapes the sprite's tint.
    std::vector<float> texels[kTileLevels];

    const float* Tile(uint32_t level, uint32_t variant, uint32_t phase) const {
        const uint32_t n = kTileSize[level];
        return texels[level].data() + static_cast<size_t>(variant * phases + phase) * n * n * 4;
    }
};

// The tiles of a kind, built on first use and kept for the process.
const TileSet& Tiles(TileKind kind);

} // namespace zarEngine

#endif // ZAR_RENDER_TEXTURES_H
