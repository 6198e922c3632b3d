// render_lights.cpp - lighting: the night sky, a dim sun and the live omni
// lights (merged, culled per tile) shade the surfaces; each light also glows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "render_internal.h"

namespace zarHost {
namespace render {

namespace {

const Vec kSun = Normalized({0.35f, 0.8f, -0.45f});
const Vec kSunColor = {0.50f, 0.47f, 0.43f};
const Vec kFog = {0.035f, 0.034f, 0.048f};
const Vec kFill = {0.10f, 0.10f, 0.11f};

// The night sky: near black overhead, a faint warm haze at the horizon.
Vec Background(float dir_y) {
    const float up = Clamp01(dir_y * 1.6f + 0.15f);
    return Lerp({0.075f, 0.062f, 0.070f}, {0.012f, 0.016f, 0.036f}, std::sqrt(up));
}

// Faint lines every 100 units on upward faces, thinned out with distance so
// they never alias into noise.
float GridShade(Vec p, float footprint) {
    const float inv_w = 1.0f / std::max(footprint, 1.0f);
    float line = 0.0f;
    for (const float c : {p.x, p.z}) {
        const float f = c * 0.01f;
        if (!(std::fabs(f) < 1e6f)) continue; // far beyond any scene: no lines, and the cast below stays defined
        // Distance to the nearest line without floor(), which is a library call on baseline x86-64.
        const float nearest = static_cast<float>(static_cast<int32_t>(f + (f >= 0.0f ? 0.5f : -0.5f)));
        const float dist = std::fabs(f - nearest) * 100.0f;
        line = std::max(line, Clamp01(1.0f - dist * inv_w));
    }
    return 1.0f - 0.22f * line * std::min(1.0f, 2.0f * inv_w);
}

// 0..1 triangle wave of period 1; no floor(), which is a library call on baseline x86-64.
float Triangle(float x) {
    if (!(std::fabs(x) < 1e6f)) return 0.5f;
    const float whole = static_cast<float>(static_cast<int32_t>(x));
    float f = x - whole;
    if (f < 0.0f) f += 1.0f;
    return std::fabs(f - 0.5f) * 2.0f;
}

// Glowing patches on a smouldering surface: brighter where three skewed waves meet.
float Embers(Vec p) {
    const float a = Triangle(p.x * 0.045f + p.y * 0.021f);
    const float b = Triangle(p.y * 0.052f - p.z * 0.017f);
    const float c = Triangle(p.z * 0.048f + p.x * 0.026f);
    const float m = a * b * c;
    return 0.25f + 0.75f * std::min(1.0f, m * m * 9.0f);
}

// One pixel's colour: sky, or the surface with its sun, sky, fill and the given lights.
Vec Shade(const Shading& in, size_t at, int32_t index, Vec n, bool bore, const std::vector<const Light*>& near) {
    const std::vector<Vec>& rays = in.frame.ray;
    const std::vector<float>& depth = in.frame.depth;
    const std::vector<Solid>& solids = in.solids;
    const View& view = in.view;
    const float pixel_angle = in.pixel_angle;
    const Vec d = rays[at];
    const float d_len = Length(d);
    const Vec dir = d * (1.0f / d_len);
    if (index < 0) return Background(dir.y);
    const Solid& solid = solids[static_cast<size_t>(index)];
    const float t = depth[at];
    const Vec p = view.eye + d * t;
    Vec albedo = solid.albedo;
    float shine = solid.shine;
    if (bore) {
        albedo = {0.02f, 0.02f, 0.02f};
        shine = 0.0f;
    }
    if (solid.floor_grid && n.y > 0.5f) {
        const float slant = std::max(0.15f, std::fabs(Dot(n, dir)));
        albedo = albedo * GridShade(p, t * d_len * pixel_angle / slant);
    }
    // Sky from above, a little bounce from below, a dim moon-like sun.
    Vec light = Lerp({0.07f, 0.06f, 0.06f}, {0.16f, 0.17f, 0.22f}, 0.5f + 0.5f * n.y);
    // A faint fill from the viewer, so faces turned from the sun keep their shape.
    light = light + kFill * std::max(0.0f, -Dot(n, dir));
    const float sun = Dot(n, kSun);
    if (sun > 0.0f) light = light + kSunColor * sun;
    Vec specular = {0, 0, 0};
    if (shine > 0.0f && sun > 0.0f) {
        const float nh = Dot(n, Normalized(kSun - dir));
        if (nh > 0.0f) specular = kSunColor * (shine * std::pow(nh, 40.0f));
    }
    for (const Light* l : near) {
        const Vec to = l->pos - p;
        const float dist2 = Dot(to, to);
        if (dist2 >= l->radius * l->radius || dist2 <= 0.0f) continue;
        const float dist = std::sqrt(dist2);
        const float fall = 1.0f - dist / l->radius;
        const Vec ldir = to * (1.0f / dist);
        const float lambert = Dot(n, ldir);
        if (lambert <= 0.0f) continue;
        light = light + l->color * (l->weight * fall * fall * lambert * 1.6f);
        if (shine > 0.0f) {
            const float nh = Dot(n, Normalized(ldir - dir));
            if (nh > 0.0f) specular = specular + l->color * (l->weight * shine * fall * std::pow(nh, 24.0f));
        }
    }
    const Vec glow = solid.smoulder ? solid.emissive * Embers(p) : solid.emissive;
    const Vec lit = Mul(albedo, light) + glow + specular;
    const float fog = t * d_len / (t * d_len + 2600.0f);
    return Lerp(lit, kFog, fog);
}

} // namespace

// A stream's lights come in dense runs of one colour and radius; lights
// closer than a quarter radius merge into one of their summed strength at
// their mean position, which keeps surface shading cheap however many there are.
std::vector<Light> MergeLights(const std::vector<Light>& lights) {
    std::vector<Light> merged;
    std::vector<Vec> sums;
    for (const Light& l : lights) {
        size_t found = merged.size();
        for (size_t i = merged.size(); i-- > 0;) {
            const Light& m = merged[i];
            const Vec gap = m.pos - l.pos;
            if (m.radius == l.radius && m.color.x == l.color.x && m.color.y == l.color.y && m.color.z == l.color.z &&
                Dot(gap, gap) < 0.0625f * l.radius * l.radius) {
                found = i;
                break;
            }
        }
        if (found == merged.size()) {
            merged.push_back(l);
            sums.push_back(l.pos);
            continue;
        }
        Light& m = merged[found];
        sums[found] = sums[found] + l.pos;
        m.weight += l.weight;
        m.pos = sums[found] * (1.0f / m.weight);
    }
    return merged;
}

void ShadeWorldLayer(Frame& frame, const Shading& shading) {
    static const std::vector<const Light*> kNoLights;
    const size_t pixels = static_cast<size_t>(shading.view.width) * shading.view.height;
    frame.world_color.resize(pixels);
    for (size_t at = 0; at < pixels; ++at)
        frame.world_color[at] = Shade(shading, at, frame.world_hit[at], frame.world_normal[at], false, kNoLights);
}

void ShadeSurfaces(Frame& frame, const Shading& shading, const Scene& scene) {
    const View& view = shading.view;
    const uint32_t width = view.width, height = view.height;
    const std::vector<Light>& lights = scene.lights;
    const size_t world_count = scene.world_count;
    const std::vector<Vec>& rays = frame.ray;
    const std::vector<float>& depth = frame.depth;
    const std::vector<Vec>& normal = frame.normal;
    const std::vector<int32_t>& hit_solid = frame.hit;
    const std::vector<uint8_t>& hit_bore = frame.bore;
    std::vector<Vec>& color = frame.color;
    std::vector<const Light*> tile_lights;
    for (uint32_t ty = 0; ty < height; ty += kTile) {
        for (uint32_t tx = 0; tx < width; tx += kTile) {
            const uint32_t tx1 = std::min(width, tx + kTile), ty1 = std::min(height, ty + kTile);
            Vec lo = {kFar, kFar, kFar}, hi = {-kFar, -kFar, -kFar};
            bool any = false;
            for (uint32_t py = lights.empty() ? ty1 : ty; py < ty1; ++py) {
                for (uint32_t px = tx; px < tx1; ++px) {
                    const size_t at = static_cast<size_t>(py) * width + px;
                    if (hit_solid[at] < 0) continue;
                    const Vec p = view.eye + rays[at] * depth[at];
                    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
                    any = true;
                }
            }
            tile_lights.clear();
            if (any) {
                for (const Light& l : lights) {
                    const Vec nearest = {std::min(hi.x, std::max(lo.x, l.pos.x)), std::min(hi.y, std::max(lo.y, l.pos.y)),
                                         std::min(hi.z, std::max(lo.z, l.pos.z))};
                    const Vec gap = nearest - l.pos;
                    if (Dot(gap, gap) < l.radius * l.radius) tile_lights.push_back(&l);
                }
            }
            for (uint32_t py = ty; py < ty1; ++py) {
                for (uint32_t px = tx; px < tx1; ++px) {
                    const size_t at = static_cast<size_t>(py) * width + px;
                    const int32_t index = hit_solid[at];
                    const bool moved = index >= static_cast<int32_t>(world_count);
                    if (!moved && (index < 0 || tile_lights.empty())) {
                        color[at] = frame.world_color[at];
                        continue;
                    }
                    color[at] = moved ? Shade(shading, at, index, normal[at], hit_bore[at] != 0, tile_lights)
                                      : Shade(shading, at, index, frame.world_normal[at], false, tile_lights);
                }
            }
        }
    }
}

void DrawLightGlows(const Target& target, const std::vector<Light>& lights) {
    const zarEngine::TileSet& glow = zarEngine::Tiles(zarEngine::TileKind::Glow);
    for (const Light& l : lights) {
        const Splat splat = {&glow, Blend::Add, 0.0f, 0, 0, l.pos, l.radius * 0.45f, 0.0f, l.color, 0.16f * l.weight};
        DrawSplat(target, splat);
    }
}

} // namespace render
} // namespace zarHost
