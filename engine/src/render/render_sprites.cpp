// render_sprites.cpp - sprites: each drawn sprite is splatted from its
// look's precomputed tiles, depth tested and softened where it meets a surface.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "internal/zarSpriteRules.h"
#include "render_internal.h"

namespace zarHost {
namespace render {

namespace {

// Draws the frame's sprites over the finished picture. DrawSprites resolves each sprite's look and
// tint into a splat, then puts additive splats in one list and the others in a second one ordered
// by view depth. DrawSplat projects a splat to a disc on screen, drops or fades it and picks a
// detail level, and SplatPixels blends the disc's pixels into the colour buffer. Splats read the
// depth buffer without writing it, so they are hidden by surfaces but not by each other, and
// drawing order decides how they overlap.
uint32_t HashBits(Vec p) { return zarq::detail::SpritePositionHash(p.x, p.y, p.z); }

// One texel of a tile at texel coordinates (tx, ty), clamped to the tile.
template <bool kBilinear>
inline void Sample(const float* tile, uint32_t n, float tx, float ty, float out[4]) {
    const float last = static_cast<float>(n - 1);
    if (kBilinear) {
        // Texel centres lie at half coordinates, so 0.5 comes off first: tx = 10.75 gives fx =
        // 10.25, a quarter of the way from texel 10 to texel 11.
        const float fx = std::min(last, std::max(0.0f, tx - 0.5f)), fy = std::min(last, std::max(0.0f, ty - 0.5f));
        const uint32_t ix = static_cast<uint32_t>(fx), iy = static_cast<uint32_t>(fy);
        // On the last column or row the neighbour is the texel itself, which keeps the read out of
        // the next tile stored behind this one.
        const uint32_t jx = std::min(n - 1, ix + 1), jy = std::min(n - 1, iy + 1);
        const float ax = fx - static_cast<float>(ix), ay = fy - static_cast<float>(iy);
        const float* p00 = tile + (static_cast<size_t>(iy) * n + ix) * 4;
        const float* p10 = tile + (static_cast<size_t>(iy) * n + jx) * 4;
        const float* p01 = tile + (static_cast<size_t>(jy) * n + ix) * 4;
        const float* p11 = tile + (static_cast<size_t>(jy) * n + jx) * 4;
        for (int c = 0; c < 4; ++c) {
            const float top = p00[c] + (p10[c] - p00[c]) * ax;
            const float bottom = p01[c] + (p11[c] - p01[c]) * ax;
            out[c] = top + (bottom - top) * ay;
        }
    } else {
        // The clamp comes before the cast because converting a negative float to unsigned is
        // undefined.
        const uint32_t ix = static_cast<uint32_t>(std::min(last, std::max(0.0f, tx)));
        const uint32_t iy = static_cast<uint32_t>(std::min(last, std::max(0.0f, ty)));
        const float* p = tile + (static_cast<size_t>(iy) * n + ix) * 4;
        for (int c = 0; c < 4; ++c) out[c] = p[c];
    }
}

// The blend and the filter are template arguments, so neither is decided again for each pixel. The
// caller passes a finite r well above zero, which inv_r relies on.
template <Blend kBlend, bool kBilinear>
void SplatPixels(const Target& target, const Splat& s, float cx, float cy, float r, float z, const float* tile,
                 uint32_t n) {
    const View& view = *target.view;
    Vec* const color = target.color->data();
    const float* const depth = target.depth->data();
    const float w = static_cast<float>(view.width), h = static_cast<float>(view.height);
    const float y0f = std::max(0.0f, std::floor(cy - r));
    const float y1f = std::min(h - 1.0f, std::ceil(cy + r));
    const float inv_r = 1.0f / r;
    const float half_n = static_cast<float>(n) * 0.5f;
    // Texel steps per pixel, the rotation folded in.
    const float cr = std::cos(s.rotation) * inv_r * half_n, sr = std::sin(s.rotation) * inv_r * half_n;
    // The fade reaches full strength 0.6 of the size in front of a surface: at size 10, a surface
    // 3 units behind the sprite gives soft = 0.5. The floor keeps the division finite for tiny
    // sprites.
    const float inv_soft = 1.0f / std::max(1e-3f, s.size * 0.6f);
    const Vec k = s.rgb * s.alpha;
    for (int32_t y = static_cast<int32_t>(y0f); y <= static_cast<int32_t>(y1f); ++y) {
        const float py = static_cast<float>(y) + 0.5f - cy;
        const float dy = py * inv_r;
        // Each row covers only the circle's chord, so the tile's corners are not drawn. At dy =
        // 0.6 the half chord is 0.8 of r; rows that miss the circle leave before the square root.
        const float chord2 = 1.0f - dy * dy;
        if (chord2 <= 0.0f) continue;
        const float chord = std::sqrt(chord2) * r;
        const float x0f = std::max(0.0f, std::floor(cx - chord));
        const float x1f = std::min(w - 1.0f, std::ceil(cx + chord));
        if (x0f > x1f) continue;
        const size_t row = static_cast<size_t>(y) * view.width;
        const int32_t x1 = static_cast<int32_t>(x1f);
        for (int32_t x = static_cast<int32_t>(x0f); x <= x1; ++x) {
            const size_t at = row + static_cast<size_t>(x);
            const float scene = depth[at];
            if (scene <= z) continue;
            const float px = static_cast<float>(x) + 0.5f - cx;
            const float u = cr * px - sr * py; // texels from the tile centre
            const float v = sr * px + cr * py;
            float t[4];
            Sample<kBilinear>(tile, n, u + half_n, v + half_n, t);
            const float soft = std::min(1.0f, (scene - z) * inv_soft);
            Vec& dst = color[at];
            if (kBlend == Blend::Add) {
                // The hottest texels burn towards white whatever the tint.
                const float hot = t[3] * s.white_hot;
                // At hot = 0 the factor is the tinted k, at hot = 1 it is plain alpha in all three
                // channels. With alpha 0.8 and red tint 0.5, k.x is 0.4 and hot = 0.5 gives 0.6.
                dst.x += t[0] * (k.x + (s.alpha - k.x) * hot) * soft;
                dst.y += t[1] * (k.y + (s.alpha - k.y) * hot) * soft;
                dst.z += t[2] * (k.z + (s.alpha - k.z) * hot) * soft;
            } else if (kBlend == Blend::Over) {
                const float a = t[3] * s.alpha * soft;
                dst = dst * (1.0f - a) + Mul(Vec{t[0], t[1], t[2]}, s.rgb) * a;
            } else {
                // Partly additive, so dense sprites saturate while dark ones still dim.
                const float a = t[3] * s.alpha * soft;
                // Only the texel's alpha shapes this blend; its colour is not used. At a = 0.8 the
                // background keeps 0.6 of itself and gains 0.8 of the tint.
                dst = dst * (1.0f - 0.5f * a) + s.rgb * a;
            }
        }
    }
}

template <Blend kBlend>
void SplatWith(const Target& target, const Splat& s, float cx, float cy, float r, float z, const float* tile,
               uint32_t n, bool bilinear) {
    if (bilinear)
        SplatPixels<kBlend, true>(target, s, cx, cy, r, z, tile, n);
    else
        SplatPixels<kBlend, false>(target, s, cx, cy, r, z, tile, n);
}

} // namespace

void DrawSplat(const Target& target, const Splat& s) {
    const View& view = *target.view;
    const Vec rel = s.pos - view.eye;
    const float z = Dot(rel, view.forward);
    // Drops splats behind the eye or nearer than one unit, so the division by z below stays
    // bounded. NaN would pass the comparison, hence the separate finite test.
    if (!std::isfinite(z) || z < 1.0f) return;
    float cx = 0, cy = 0, zz = 0;
    view.Project(s.pos, &cx, &cy, &zz);
    const float half_h = static_cast<float>(view.height) * 0.5f;
    // At depth z half the picture's height spans z * tan_half units. Size 10 at z = 100 with
    // tan_half 1 and height 480 gives 24 pixels.
    const float r = s.size / (z * view.tan_half) * half_h;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0.25f) return;
    // A sprite wider than half the picture sits at the lens: it fades out
    // rather than flood every pixel, which also bounds the work per sprite.
    const float big = 0.25f * static_cast<float>(std::max(view.width, view.height));
    Splat faded = s;
    if (r > big) {
        // For a 640 pixel wide picture big is 160: a radius of 240 halves the alpha and 320 or
        // more removes the sprite.
        faded.alpha *= 2.0f - r / big;
        if (faded.alpha <= 0.0f) return;
    }
    const float w = static_cast<float>(view.width), h = static_cast<float>(view.height);
    if (cx + r < 0.0f || cy + r < 0.0f || cx - r > w || cy - r > h) return;
    // A level serves radii above 0.375 of its texels a side (at 64 texels: 24 and 12 pixels).
    const float finest = static_cast<float>(s.tiles->size[0]);
    const uint32_t level = r > 0.375f * finest ? 0 : r > 0.1875f * finest ? 1 : 2;
    const uint32_t n = s.tiles->size[level];
    const float* tile = s.tiles->Tile(level, s.variant, s.phase);
    // A 64 texel tile has 32 texels to the radius, so past 40 pixels they are stretched. For a 128
    // texel tile level 0 starts above 48 pixels, so there it is always bilinear.
    const bool bilinear = level == 0 && r > 40.0f; // magnified: smooth rather than blocky
    switch (s.blend) {
    case Blend::Add: SplatWith<Blend::Add>(target, faded, cx, cy, r, z, tile, n, bilinear); break;
    case Blend::Over: SplatWith<Blend::Over>(target, faded, cx, cy, r, z, tile, n, bilinear); break;
    case Blend::Plain: SplatWith<Blend::Plain>(target, faded, cx, cy, r, z, tile, n, bilinear); break;
    }
}

void DrawSprites(const Target& target, const std::vector<SpriteDraw>& draw_list, const std::vector<Burn>& burns) {
    const zarQShader* cached_shader = nullptr;
    const Look* cached_look = nullptr;
    uint32_t cached_tint = 0xFFFFFFFFu;
    bool cached = false;
    std::vector<Splat> blended, added;
    std::vector<std::pair<float, uint32_t>> far_first; // view depth and index of each blended splat
    for (const SpriteDraw& sprite : draw_list) {
        const Vec pos = V(sprite.pos);
        if (!Finite(pos) || !std::isfinite(sprite.size) || !(sprite.size > 0.0f) || !std::isfinite(sprite.rotation))
            continue;
        // Look and tint are resolved again only when the shader differs from the previous
        // sprite's. The cached flag covers a first sprite whose shader is null, which would
        // otherwise match the initial value and leave cached_look unset.
        if (!cached || sprite.shader != cached_shader) {
            cached_shader = sprite.shader;
            cached_look = &LookOf(sprite.shader_name);
            cached_tint = ShaderTint(sprite.shader);
            cached = true;
        }
        const zarEngine::TileSet& tiles = cached_look->tiles;
        const uint32_t phase = zarq::detail::SpritePhase(sprite.time, tiles.phases);
        Splat splat;
        splat.tiles = &tiles;
        splat.blend = cached_look->blend;
        splat.white_hot = cached_look->white_hot;
        // The variant follows from the position alone, so a sprite that stays put keeps its
        // picture from frame to frame.
        splat.variant = HashBits(pos) % tiles.variants;
        splat.phase = phase;
        splat.pos = pos;
        splat.size = sprite.size;
        // Wrapping first keeps the angle small before it becomes radians: 725 degrees turns into
        // 5.
        splat.rotation = std::fmod(sprite.rotation, 360.0f) * (kPi / 180.0f);
        splat.rgb = Mul(Rgb(sprite.color), Rgb(cached_tint));
        splat.alpha = Alpha(sprite.color) * Alpha(cached_tint);
        if (splat.alpha <= 0.0f) continue;
        if (splat.blend == Blend::Add) {
            added.push_back(splat);
        } else {
            // The index is the list's size before the push below, so these two steps must stay in
            // this order. Sorting the pairs avoids moving whole splats.
            far_first.push_back(
                {Dot(pos - target.view->eye, target.view->forward), static_cast<uint32_t>(blended.size())});
            blended.push_back(splat);
        }
    }
    // Blended sprites over each other from the farthest in; added light is the same in any order.
    std::stable_sort(
        far_first.begin(), far_first.end(),
        [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) { return a.first > b.first; });
    for (const auto& f : far_first) DrawSplat(target, blended[f.second]);
    DrawBurnSmoke(target, burns);
    // Additive splats come after the blended ones and the smoke, which would otherwise dim light
    // already added.
    for (const Splat& splat : added) DrawSplat(target, splat);
    DrawBurnFlames(target, burns);
}

} // namespace render
} // namespace zarHost
