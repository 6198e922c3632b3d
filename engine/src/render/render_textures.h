// render_textures.h - the renderer's sprite tiles (private).
//
// A tile set is a look's pictures as float texels: a few variants, a few
// animation phases, and three detail levels so that small sprites are not
// sampled from a tile much finer than themselves. Shader looks come from
// their atlas files; the plain disc and the light glow are drawn in code.
#ifndef ZAR_RENDER_TEXTURES_H
#define ZAR_RENDER_TEXTURES_H

#include <cstdint>
#include <vector>

#include <zarq/host/zarRenderer.h>

namespace zarEngine {

enum class TileKind : uint8_t { Plain, Glow };

constexpr uint32_t kTileLevels = 3; // the tile's own size, a half and a quarter of it

struct TileSet {
    uint32_t variants = 1;
    uint32_t phases = 1;
    uint32_t size[kTileLevels] = {64, 32, 16};
    // texels[level][(variant * phases + phase) * size * size + y * size + x], 4 floats each (RGBA in
    // [0, 1]); floats rather than bytes because sprites read them by the million. For additive looks
    // the alpha says how white-hot the texel burns: that much of it escapes the sprite's tint.
    std::vector<float> texels[kTileLevels];

    const float* Tile(uint32_t level, uint32_t variant, uint32_t phase) const {
        const uint32_t n = size[level];
        return texels[level].data() + static_cast<size_t>(variant * phases + phase) * n * n * 4;
    }
};

// The renderer's own tiles, built on first use and kept for the process.
const TileSet& Tiles(TileKind kind);

// The tiles of an atlas, a row of `tile`-texel tiles per variant and a column per phase; the
// coarser levels are box filters of the atlas's texels. The atlas must be phases * tile wide and
// variants * tile high, with tile a multiple of 4.
TileSet TilesFromAtlas(const zarHost::RgbaImage& atlas, uint32_t tile, uint32_t variants, uint32_t phases);

} // namespace zarEngine

#endif // ZAR_RENDER_TEXTURES_H
