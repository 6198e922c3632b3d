// textures.cpp - procedural sprite tiles: fire, smoke, embers, glows.
//
// Built from hashed value noise, so every run and every build paints the
// same texels; evaluated once into small tiles, so a frame of thousands of
// sprites costs lookups, not noise.
#include <algorithm>
#include <cmath>

#include "render_textures.h"

namespace zarEngine {

namespace {

// Paints square RGBA tiles from hashed noise and hands out one finished set per kind. Tiles builds
// a set on first request; Build calls the kind's painter for each texel of the finest level, per
// variant and phase, then averages that level down to the coarser ones. The painters shape their
// pattern with Fbm, which layers Noise over the hashed lattice, and return zero from the unit
// circle outwards, so each tile is a disc. Alpha means heat for flame and embers, coverage for
// smoke and plain, and is zero for glow.
constexpr float kPi = 3.14159265f;

// Each step is reversible (shift-xor, or multiplication by an odd number modulo 2^32), so
// different inputs give different outputs. Zero maps to zero.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The hashes are nested, so swapping coordinates gives another value. Negative coordinates wrap
// through the unsigned cast, where overflow is well defined.
float Lattice(int32_t x, int32_t y, int32_t z) {
    const uint32_t h = Hash(static_cast<uint32_t>(x) * 0x8DA6B343u ^ Hash(static_cast<uint32_t>(y) * 0xD8163841u ^
                                                                        Hash(static_cast<uint32_t>(z) * 0xCB1AB31Fu)));
    // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, still
    // below 1.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Slope and curvature are zero at 0 and 1, so neighbouring noise cells join without visible
// creases.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float Mix(float a, float b, float t) { return a + (b - a) * t; }

// Smooth value noise in [0, 1).
float Noise(float x, float y, float z) {
    // Floor rather than truncation: -0.3 belongs to cell -1 with fraction 0.7. Truncating would
    // fold the pattern around zero.
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy), iz = static_cast<int32_t>(fz);
    const float tx = Fade(x - fx), ty = Fade(y - fy), tz = Fade(z - fz);
    float plane[2];
    for (int32_t k = 0; k < 2; ++k) {
        const float a = Mix(Lattice(ix, iy, iz + k), Lattice(ix + 1, iy, iz + k), tx);
        const float b = Mix(Lattice(ix, iy + 1, iz + k), Lattice(ix + 1, iy + 1, iz + k), tx);
        plane[k] = Mix(a, b, ty);
    }
    return Mix(plane[0], plane[1], tz);
}

// Sums octaves of halving strength and divides by their total, 0.875 for three, so the result
// keeps the range of Noise. Needs at least one octave, or the division is 0 / 0.
float Fbm(float x, float y, float z, int octaves) {
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += Noise(x, y, z) * amp;
        norm += amp;
        amp *= 0.5f;
        // A ratio slightly off 2 and an offset per axis keep the lattices of the octaves from
        // lining up, which would show as a grid.
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 3.7f;
        z = z * 2.03f + 9.3f;
    }
    return sum / norm;
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// The edges may be given in falling order, which reverses the ramp: SmoothStep(1, 0.65, d) is 1 up
// to d = 0.65, 0.5 at 0.825 and 0 at 1. They must differ, as their difference is the divisor.
float SmoothStep(float e0, float e1, float x) {
    const float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

struct Rgba {
    float r, g, b, a;
};

// Black through deep red, orange and yellow to a white-yellow core.
Rgba FirePalette(float heat) {
    struct Stop {
        float at, r, g, b;
    };
    static const Stop stops[] = {{0.00f, 0.00f, 0.00f, 0.00f}, {0.18f, 0.45f, 0.04f, 0.01f},
                                 {0.40f, 0.95f, 0.28f, 0.04f}, {0.62f, 1.00f, 0.58f, 0.12f},
                                 {0.82f, 1.00f, 0.86f, 0.40f}, {1.00f, 1.00f, 0.98f, 0.85f}};
    // Clamping puts the heat within the table's range; the search relies on the stops being in
    // rising order.
    heat = Clamp01(heat);
    for (size_t i = 1; i < sizeof stops / sizeof stops[0]; ++i) {
        if (heat <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            // Heat 0.51 lies halfway between the stops at 0.40 and 0.62, so t is 0.5 and green is
            // 0.43.
            const float t = (heat - a.at) / (b.at - a.at);
            return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), heat};
        }
    }
    return {1.0f, 0.98f, 0.85f, 1.0f};
}

// u, v in [-1, 1] across the tile (v down), time in [0, 1].
Rgba Flame(float u, float v, float time, uint32_t variant) {
    const float d = std::sqrt(u * u + v * v);
    if (d >= 1.0f) return {0, 0, 0, 0};
    // Moves each variant to another region of the same noise field.
    const float seed = static_cast<float>(variant) * 13.7f;
    // Domain-warped turbulence: ragged tongues rather than blobs.
    const float warp = Fbm(u * 1.7f + seed, v * 1.7f, time * 1.5f + seed, 3);
    // The time term slides the noise along v by about half a tile over the full run, while the
    // third coordinate changes its shape.
    const float n = Fbm(u * 2.1f + 1.4f * warp + seed, v * 2.1f - time * 2.2f + 0.9f * warp, time * 1.2f, 3);
    const float lick = 0.55f + 0.9f * (n - 0.5f) * 2.0f; // 0.55 +- 0.9
    // A higher lick slows the fall towards the rim, which forms the tongues: at d = 0.5, lick 0.55
    // gives a body of about 0.55 and lick 1.45 about 0.80.
    const float body = Clamp01(1.0f - d * (1.2f - 0.55f * lick));
    // Brings the flame to zero at the rim however far a tongue reaches, so the disc's outline
    // doesn't show.
    const float edge = SmoothStep(1.0f, 0.65f, d);
    // Young flame burns white-yellow, older flame cools to orange and red.
    const float heat = Clamp01(body * edge * (1.35f - 0.75f * time) * (0.7f + 0.6f * n));
    Rgba c = FirePalette(heat);
    const float glow = (heat * heat * 0.35f + heat * 0.65f) * 0.7f; // dense streams add up to white
    return {c.r * glow, c.g * glow, c.b * glow, heat * heat}; // alpha: how white-hot
}

Rgba Smoke(float u, float v, uint32_t variant) {
    const float d = std::sqrt(u * u + v * v);
    if (d >= 1.0f) return {0, 0, 0, 0};
    const float seed = static_cast<float>(variant) * 7.3f + 40.0f;
    const float n = Fbm(u * 1.9f + seed, v * 1.9f, seed, 5);
    // The bias runs from +0.20 at the centre to -0.12 at the rim. Noise of 0.42 is therefore fully
    // dense in the middle but almost gone at the edge.
    const float billow = SmoothStep(0.28f, 0.62f, n + 0.32f * (1.0f - d) - 0.12f);
    const float density = billow * SmoothStep(1.0f, 0.45f, d);
    // Lit a little from above, darker in the folds.
    const float fold = Fbm(u * 3.1f + seed + 5.0f, v * 3.1f + 5.0f, seed, 3);
    const float shade = Clamp01(0.55f + 0.45f * fold - 0.18f * v);
    // The colour isn't multiplied by density, because the Over blend applies alpha itself; doing
    // both would darken thin smoke.
    return {shade, shade, shade * 0.97f, density};
}

Rgba Embers(float u, float v, float time, uint32_t variant) {
    const float d = std::sqrt(u * u + v * v);
    if (d >= 1.0f) return {0, 0, 0, 0};
    float core = 0.0f, glow = 0.0f;
    constexpr int kSpecks = 7;
    for (int i = 0; i < kSpecks; ++i) {
        // The hash leaves time out, so a speck keeps its angle, size and flicker offset through
        // the phases and appears to move rather than jump.
        const uint32_t h = Hash(variant * 977u + static_cast<uint32_t>(i) * 131u + 7u);
        const float h1 = static_cast<float>(h & 0xFFu) / 255.0f;
        const float h2 = static_cast<float>((h >> 8) & 0xFFu) / 255.0f;
        const float h3 = static_cast<float>((h >> 16) & 0xFFu) / 255.0f;
        const float h4 = static_cast<float>(h >> 24) / 255.0f;
        // Sparks drift outwards as the shader time runs, and flicker.
        const float radius = (0.08f + 0.55f * h1) * (0.8f + 0.45f * time);
        const float angle = h2 * 2.0f * kPi;
        const float sx = radius * std::cos(angle), sy = radius * std::sin(angle);
        const float size = 0.05f + 0.06f * h3;
        // Swings between 0.10 and 1.0, so a spark dims without going out; h4 puts the specks out
        // of step.
        const float flicker = 0.55f + 0.45f * std::sin(2.0f * kPi * (time * 2.3f + h4));
        const float dx = u - sx, dy = v - sy;
        const float r2 = (dx * dx + dy * dy) / (size * size);
        core += flicker * std::exp(-r2);
        // Dividing r2 by 16 makes the halo four times as wide as the core.
        glow += flicker * std::exp(-r2 / 16.0f);
    }
    const float haze = 0.10f * (1.0f - d) * (1.0f - d);
    const float edge = SmoothStep(1.0f, 0.8f, d);
    core = Clamp01(core) * edge;
    glow = Clamp01(glow * 0.4f + haze) * edge;
    // Where the core is full the texel is at least (1, 0.9, 0.6), a warm white; halo alone has the
    // ratio 1 : 0.42 : 0.1, which is orange.
    return {Clamp01(core + glow), Clamp01(core * 0.9f + glow * 0.42f), Clamp01(core * 0.6f + glow * 0.1f),
            core}; // alpha: how white-hot
}

// White throughout, with the shape in alpha alone. Squaring the falloff lets it reach the rim with
// zero slope: at d = 0.5 it is 0.75 squared, 0.5625.
Rgba Plain(float u, float v) {
    const float d2 = u * u + v * v;
    if (d2 >= 1.0f) return {0, 0, 0, 0};
    const float a = (1.0f - d2) * (1.0f - d2);
    return {1.0f, 1.0f, 1.0f, a};
}

// The falloff goes into the colour instead of alpha, since additive blending reads alpha as heat.
Rgba Glow(float u, float v) {
    const float d2 = u * u + v * v;
    if (d2 >= 1.0f) return {0, 0, 0, 0};
    const float a = std::exp(-3.0f * d2) * (1.0f - d2);
    return {a, a, a, 0.0f}; // all tint, nothing white-hot
}


// Both counts must be at least 1: DrawSprites subtracts 1 from phases and takes a remainder by
// variants. A set of 4 by 8 tiles takes 2 MiB for the finest level.
template <typename Paint>
TileSet Build(uint32_t variants, uint32_t phases, Paint paint) {
    TileSet set;
    set.variants = variants;
    set.phases = phases;
    const uint32_t n0 = kTileSize[0];
    const size_t tiles = static_cast<size_t>(variants) * phases;
    set.texels[0].resize(tiles * n0 * n0 * 4);
    for (uint32_t variant = 0; variant < variants; ++variant) {
        for (uint32_t phase = 0; phase < phases; ++phase) {
            // The first and last phases land exactly on times 0 and 1; a single phase avoids
            // dividing by zero.
            const float time = phases > 1 ? static_cast<float>(phase) / static_cast<float>(phases - 1) : 0.0f;
            // This layout must match the index computed in TileSet::Tile.
            float* out = set.texels[0].data() + (static_cast<size_t>(variant) * phases + phase) * n0 * n0 * 4;
            for (uint32_t y = 0; y < n0; ++y) {
                for (uint32_t x = 0; x < n0; ++x) {
                    // Sampled at texel centres, so the tile is symmetric: the outermost texels sit
                    // at -0.984 and +0.984.
                    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(n0) * 2.0f - 1.0f;
                    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(n0) * 2.0f - 1.0f;
                    const Rgba c = paint(u, v, time, variant);
                    float* t = out + (static_cast<size_t>(y) * n0 + x) * 4;
                    t[0] = Clamp01(c.r);
                    t[1] = Clamp01(c.g);
                    t[2] = Clamp01(c.b);
                    t[3] = Clamp01(c.a);
                }
            }
        }
    }
    // Coarser levels: box filters of the finest one.
    for (uint32_t level = 1; level < kTileLevels; ++level) {
        const uint32_t n = kTileSize[level];
        // The factor is 2 for 32 texels and 4 for 16. A size that doesn't divide the finest one
        // evenly would leave texels out of the average.
        const uint32_t f = n0 / n;
        set.texels[level].resize(tiles * n * n * 4);
        for (size_t tile = 0; tile < tiles; ++tile) {
            const float* src = set.texels[0].data() + tile * n0 * n0 * 4;
            float* dst = set.texels[level].data() + tile * n * n * 4;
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
    return set;
}

} // namespace

// Each set is a function-local static, so its first request pays for the painting and later ones
// return the same object. References stay valid until the program exits, which lets a Splat hold a
// plain pointer to the set.
const TileSet& Tiles(TileKind kind) {
    switch (kind) {
    case TileKind::Flame: {
        static const TileSet set = Build(4, 8, [](float u, float v, float t, uint32_t k) { return Flame(u, v, t, k); });
        return set;
    }
    // With one variant and one phase, the position hash and the time in DrawSprites both reduce to
    // 0, so smoke sprites differ only by rotation, size and colour.
    case TileKind::Smoke: {
        static const TileSet set = Build(1, 1, [](float u, float v, float, uint32_t k) { return Smoke(u, v, k); });
        return set;
    }
    case TileKind::Embers: {
        static const TileSet set = Build(4, 8, [](float u, float v, float t, uint32_t k) { return Embers(u, v, t, k); });
        return set;
    }
    case TileKind::Glow: {
        static const TileSet set = Build(1, 1, [](float u, float v, float, uint32_t) { return Glow(u, v); });
        return set;
    }
    case TileKind::Plain:
    default: {
        static const TileSet set = Build(1, 1, [](float u, float v, float, uint32_t) { return Plain(u, v); });
        return set;
    }
    }
}

} // namespace zarEngine
