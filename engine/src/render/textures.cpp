// textures.cpp - sprite tiles: the atlases of the shader pictures, and the
// plain disc and light glow the renderer paints itself.
//
// Evaluated once into small tiles, so a frame of thousands of sprites costs
// lookups; the coarser detail levels are box filters of the finest.
#include <algorithm>
#include <cmath>

#include "render_textures.h"

namespace zarEngine {

namespace {

// Fills square tiles with four floats a texel, then averages them into coarser levels. Level 0
// comes from one of two routes: Build samples a function of position for the disc and the glow,
// and TilesFromAtlas scales an image's channels. Both call SetSizes first, because FilterLevels
// takes its dimensions from the set, and FilterLevels last, because it reads level 0. Painted sets
// live as long as the process; atlas sets are returned by value.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

struct Rgba {
    float r, g, b, a;
};

Rgba Plain(float u, float v) {
    const float d2 = u * u + v * v;
    if (d2 >= 1.0f) return {0, 0, 0, 0};
    // Squaring makes the slope zero at the rim too, so no edge shows: 1 at the centre, 0.5625 at
    // d2 = 0.25.
    const float a = (1.0f - d2) * (1.0f - d2);
    return {1.0f, 1.0f, 1.0f, a};
}

Rgba Glow(float u, float v) {
    const float d2 = u * u + v * v;
    if (d2 >= 1.0f) return {0, 0, 0, 0};
    // The exponential alone would still be about 0.05 at the rim; the second factor brings it to
    // zero there.
    const float a = std::exp(-3.0f * d2) * (1.0f - d2);
    return {a, a, a, 0.0f}; // all tint, nothing white-hot
}


// Levels 1 and 2 from level 0.
void FilterLevels(TileSet* set) {
    const uint32_t n0 = set->size[0];
    const size_t tiles = static_cast<size_t>(set->variants) * set->phases;
    for (uint32_t level = 1; level < kTileLevels; ++level) {
        const uint32_t n = set->size[level];
        // Level 0 texels per side of one output texel: 64 and 32 give 2, a block of four. The tile
        // edge must leave n above zero, and should halve evenly: an edge of 9 gives n = 4, f = 2
        // and leaves out the ninth row and column.
        const uint32_t f = n0 / n;
        set->texels[level].resize(tiles * n * n * 4);
        for (size_t tile = 0; tile < tiles; ++tile) {
            const float* src = set->texels[0].data() + tile * n0 * n0 * 4;
            float* dst = set->texels[level].data() + tile * n * n * 4;
            for (uint32_t y = 0; y < n; ++y) {
                for (uint32_t x = 0; x < n; ++x) {
                    for (uint32_t k = 0; k < 4; ++k) {
                        float sum = 0.0f;
                        for (uint32_t sy = 0; sy < f; ++sy)
                            for (uint32_t sx = 0; sx < f; ++sx)
                                sum += src[((static_cast<size_t>(y) * f + sy) * n0 + x * f + sx) * 4 + k];
                        dst[(static_cast<size_t>(y) * n + x) * 4 + k] = sum / static_cast<float>(f * f);
                    }
                }
            }
        }
    }
}

void SetSizes(TileSet* set, uint32_t tile) {
    for (uint32_t level = 0; level < kTileLevels; ++level) set->size[level] = tile >> level;
}

template <typename Paint>
TileSet Build(Paint paint) {
    TileSet set;
    SetSizes(&set, 64);
    const uint32_t n0 = set.size[0];
    // Room for one tile: variants and phases keep the defaults of TileSet, whose product must be 1
    // for FilterLevels to stay inside it.
    set.texels[0].resize(static_cast<size_t>(n0) * n0 * 4);
    for (uint32_t y = 0; y < n0; ++y) {
        for (uint32_t x = 0; x < n0; ++x) {
            // Samples at texel centres, so the tile is symmetric: x = 0 gives -0.984375 and x = 63
            // gives 0.984375.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n0) * 2.0f - 1.0f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(n0) * 2.0f - 1.0f;
            const Rgba c = paint(u, v);
            float* t = set.texels[0].data() + (static_cast<size_t>(y) * n0 + x) * 4;
            t[0] = Clamp01(c.r);
            t[1] = Clamp01(c.g);
            t[2] = Clamp01(c.b);
            t[3] = Clamp01(c.a);
        }
    }
    FilterLevels(&set);
    return set;
}

} // namespace

const TileSet& Tiles(TileKind kind) {
    if (kind == TileKind::Glow) {
        // Painted on the first call for this kind; the reference stays valid afterwards.
        static const TileSet set = Build([](float u, float v) { return Glow(u, v); });
        return set;
    }
    static const TileSet set = Build([](float u, float v) { return Plain(u, v); });
    return set;
}

TileSet TilesFromAtlas(const zarHost::RgbaImage& atlas, uint32_t tile, uint32_t variants, uint32_t phases) {
    TileSet set;
    set.variants = variants;
    set.phases = phases;
    SetSizes(&set, tile);
    const size_t texels = static_cast<size_t>(tile) * tile;
    set.texels[0].resize(static_cast<size_t>(variants) * phases * texels * 4);
    for (uint32_t variant = 0; variant < variants; ++variant) {
        for (uint32_t phase = 0; phase < phases; ++phase) {
            float* out = set.texels[0].data() + (static_cast<size_t>(variant) * phases + phase) * texels * 4;
            for (uint32_t y = 0; y < tile; ++y) {
                // Variants run down the atlas and phases across, so it must be at least phases *
                // tile wide and variants * tile high. With tile 64 and width 256, variant 1, phase
                // 2, y 0 starts at texel 16512.
                const size_t row = (static_cast<size_t>(variant) * tile + y) * atlas.width + phase * tile;
                for (uint32_t x = 0; x < tile * 4; ++x)
                    out[static_cast<size_t>(y) * tile * 4 + x] = static_cast<float>(atlas.rgba[row * 4 + x]) / 255.0f;
            }
        }
    }
    FilterLevels(&set);
    return set;
}

} // namespace zarEngine
