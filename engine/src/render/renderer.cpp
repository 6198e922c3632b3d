// renderer.cpp - a ray-cast picture of the world with textured sprites on top.
//
// Solids (world boxes, host entities, the weapon's parts) are ray cast per
// pixel inside their projected screen rectangle, which leaves no clipping to
// get wrong; the nearest hit fills a depth buffer. Surfaces are shaded with a
// dim sky, a sun and the live omni lights (culled per 16x16 tile); sprites are
// splatted afterwards from precomputed tiles, depth tested and softened where
// they meet a surface. Everything runs on one thread in a fixed order, so the
// same world gives the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "engine_state.h"
#include "render_textures.h"
#include <zarq/host/zarRenderer.h>

namespace zarHost {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kFar = std::numeric_limits<float>::max();
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kTile = 16;
constexpr float kWhiteHot = 0.7f; // share of a white-hot texel that ignores the sprite's tint

struct Vec {
    float x, y, z;
};

Vec V(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec Mul(Vec a, Vec b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Normalized(Vec a) {
    const float len = Length(a);
    return len > 0.0f && std::isfinite(len) ? a * (1.0f / len) : Vec{0.0f, 0.0f, 0.0f};
}
Vec Lerp(Vec a, Vec b, float t) { return a + (b - a) * t; }
bool Finite(Vec a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

Vec Rgb(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(argb & 0xFFu) / 255.0f};
}
float Alpha(uint32_t argb) { return static_cast<float>(argb >> 24) / 255.0f; }

// ---- settings ----------------------------------------------------------------------

struct Settings {
    std::unordered_map<std::string, SpriteLook> looks;
    WeaponShape weapon{};
};

Settings& RenderSettings() {
    static Settings settings;
    return settings;
}

// ---- solids ------------------------------------------------------------------------

enum class Shape : uint8_t { Box, Cylinder };

struct Solid {
    Shape shape = Shape::Box;
    bool axis_aligned = true; // a world-axis box: the fast slab test
    Vec center{};
    Vec axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // orthonormal; a cylinder runs along axis[2]
    Vec half{};                                      // half extents; a cylinder's radius is half.x
    Vec albedo{};
    Vec emissive{};
    float shine = 0.0f; // specular strength: metal
    float bore = 0.0f;  // cylinder: radius of a dark bore in its +axis[2] cap
    bool floor_grid = false;
    bool smoulder = false; // emissive in glowing patches rather than evenly
};

struct Hit {
    float t;
    Vec normal;
    bool in_bore;
};

// Nearest entry of the ray into the box [lo, hi]; a ray starting inside is a
// miss (the camera inside a box sees out of it).
bool SlabEntry(const float o[3], const float d[3], const float inv[3], const float lo[3], const float hi[3],
               float* t_hit, int* axis_hit, float* sign_hit) {
    float t0 = 0.0f;
    float t1 = kFar;
    int axis = -1;
    float sign = 0.0f;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0f) {
            if (o[k] < lo[k] || o[k] > hi[k]) return false;
            continue;
        }
        float ta = (lo[k] - o[k]) * inv[k];
        float tb = (hi[k] - o[k]) * inv[k];
        float face = -1.0f; // entering through the low face
        if (ta > tb) {
            std::swap(ta, tb);
            face = 1.0f;
        }
        if (ta > t0) {
            t0 = ta;
            axis = k;
            sign = face;
        }
        t1 = std::min(t1, tb);
        if (!(t0 <= t1)) return false;
    }
    if (axis < 0) return false;
    *t_hit = t0;
    *axis_hit = axis;
    *sign_hit = sign;
    return true;
}

bool RayOrientedBox(const Solid& s, Vec o, Vec d, Hit* hit) {
    const Vec rel = o - s.center;
    const float oo[3] = {Dot(rel, s.axis[0]), Dot(rel, s.axis[1]), Dot(rel, s.axis[2])};
    const float dd[3] = {Dot(d, s.axis[0]), Dot(d, s.axis[1]), Dot(d, s.axis[2])};
    const float ii[3] = {dd[0] != 0.0f ? 1.0f / dd[0] : 0.0f, dd[1] != 0.0f ? 1.0f / dd[1] : 0.0f,
                         dd[2] != 0.0f ? 1.0f / dd[2] : 0.0f};
    const float hi[3] = {s.half.x, s.half.y, s.half.z};
    const float lo[3] = {-s.half.x, -s.half.y, -s.half.z};
    int axis = 0;
    float sign = 0.0f;
    if (!SlabEntry(oo, dd, ii, lo, hi, &hit->t, &axis, &sign)) return false;
    hit->normal = s.axis[axis] * sign;
    hit->in_bore = false;
    return true;
}

bool RayCylinder(const Solid& s, Vec o, Vec d, Hit* hit) {
    const Vec rel = o - s.center;
    const float ox = Dot(rel, s.axis[0]), oy = Dot(rel, s.axis[1]), oz = Dot(rel, s.axis[2]);
    const float dx = Dot(d, s.axis[0]), dy = Dot(d, s.axis[1]), dz = Dot(d, s.axis[2]);
    const float r = s.half.x, h = s.half.z;
    const float c = ox * ox + oy * oy - r * r;
    if (c <= 0.0f && std::fabs(oz) <= h) return false; // the camera is inside
    float best = kFar;
    Vec normal{};
    bool bore = false;
    const float a = dx * dx + dy * dy;
    if (a > 0.0f) {
        const float b = ox * dx + oy * dy;
        const float disc = b * b - a * c;
        if (disc >= 0.0f) {
            const float t = (-b - std::sqrt(disc)) / a;
            const float z = oz + t * dz;
            if (t > 0.0f && std::fabs(z) <= h) {
                best = t;
                const float px = ox + t * dx, py = oy + t * dy;
                normal = (s.axis[0] * px + s.axis[1] * py) * (1.0f / r);
            }
        }
    }
    if (dz != 0.0f) {
        for (const float cap : {h, -h}) {
            const float t = (cap - oz) / dz;
            if (!(t > 0.0f && t < best)) continue;
            const float px = ox + t * dx, py = oy + t * dy;
            const float r2 = px * px + py * py;
            if (r2 > r * r) continue;
            best = t;
            normal = s.axis[2] * (cap > 0.0f ? 1.0f : -1.0f);
            bore = cap > 0.0f && r2 < s.bore * s.bore;
        }
    }
    if (best == kFar) return false;
    hit->t = best;
    hit->normal = normal;
    hit->in_bore = bore;
    return true;
}

// Solids that are not world-axis boxes (those go through CastAxisBox).
bool Intersect(const Solid& s, Vec o, Vec d, Hit* hit) {
    return s.shape == Shape::Cylinder ? RayCylinder(s, o, d, hit) : RayOrientedBox(s, o, d, hit);
}

// Targets are coloured by type, and char and smoulder as damage accumulates,
// so a picture shows who was hit and how hard.
Vec EntityColor(const zarEngine::Entity& e, float* burnt_out) {
    Vec base = {0.55f, 0.55f, 0.62f};
    if (e.ref.type == ZARQTYPE_BURNABLE_A) base = {0.30f, 0.45f, 0.80f};
    if (e.ref.type == ZARQTYPE_BURNABLE_B) base = {0.30f, 0.70f, 0.40f};
    const float burnt = 1.0f - std::exp(-static_cast<float>(e.damage_total) / 150.0f);
    *burnt_out = burnt;
    const Vec charred = {0.13f, 0.09f, 0.07f};
    return base * (1.0f - burnt) + charred * burnt;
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

Solid AxisBox(Vec lo, Vec hi, Vec albedo) {
    Solid s;
    const Vec a = {std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z)};
    const Vec b = {std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z)};
    s.center = (a + b) * 0.5f;
    s.half = (b - a) * 0.5f;
    s.albedo = albedo;
    return s;
}

// The weapon: a barrel ending in a nozzle ring with a bore, a receiver behind
// it, a fuel tank slung under the barrel, a pistol grip and a front grip.
void AddWeapon(const WeaponShape& w, std::vector<Solid>* solids) {
    if (!w.visible) return;
    const Vec nozzle = V(w.nozzle);
    const Vec fwd = Normalized(V(w.dir));
    if (!Finite(nozzle) || Dot(fwd, fwd) == 0.0f || !std::isfinite(w.length) || !(w.length > 0.0f) ||
        !(w.length < 1e6f))
        return;
    Vec up = V(w.up);
    if (!Finite(up)) up = {0, 1, 0};
    up = Normalized(up - fwd * Dot(up, fwd));
    if (Dot(up, up) == 0.0f) up = Normalized(Cross(fwd, std::fabs(fwd.y) < 0.9f ? Vec{0, 1, 0} : Vec{1, 0, 0}));
    const Vec side = Cross(up, fwd);
    const float L = w.length;
    const Vec steel = {0.60f, 0.62f, 0.66f};
    const Vec dark = {0.30f, 0.31f, 0.33f};
    const auto part = [&](Shape shape, float along, float lift, Vec half, Vec albedo, float shine) {
        Solid s;
        s.shape = shape;
        s.axis_aligned = false;
        s.center = nozzle + fwd * along + up * lift;
        s.axis[0] = side;
        s.axis[1] = up;
        s.axis[2] = fwd;
        s.half = half;
        s.albedo = albedo;
        s.shine = shine;
        return s;
    };
    // Barrel: from 0.62 L behind the nozzle to just behind the ring.
    solids->push_back(part(Shape::Cylinder, -0.34f * L, 0.0f, {0.045f * L, 0.045f * L, 0.29f * L}, steel, 0.6f));
    Solid ring = part(Shape::Cylinder, -0.035f * L, 0.0f, {0.075f * L, 0.075f * L, 0.035f * L}, dark, 0.8f);
    ring.bore = 0.045f * L;
    solids->push_back(ring);
    // Heat shield collar half-way down the barrel.
    solids->push_back(part(Shape::Cylinder, -0.28f * L, 0.0f, {0.062f * L, 0.062f * L, 0.09f * L}, dark, 0.4f));
    // Receiver.
    solids->push_back(part(Shape::Box, -0.80f * L, 0.01f * L, {0.075f * L, 0.095f * L, 0.20f * L}, steel, 0.5f));
    // Fuel tank under the barrel.
    solids->push_back(
        part(Shape::Cylinder, -0.52f * L, -0.17f * L, {0.085f * L, 0.085f * L, 0.26f * L}, {0.50f, 0.20f, 0.16f}, 0.7f));
    // Pistol grip, raked back.
    Solid grip = part(Shape::Box, -0.86f * L, -0.24f * L, {0.045f * L, 0.16f * L, 0.055f * L}, dark, 0.2f);
    const float rake = 0.30f; // radians
    grip.axis[1] = up * std::cos(rake) + fwd * std::sin(rake);
    grip.axis[2] = fwd * std::cos(rake) - up * std::sin(rake);
    solids->push_back(grip);
    // Front grip under the tank's front end.
    solids->push_back(part(Shape::Box, -0.32f * L, -0.31f * L, {0.035f * L, 0.09f * L, 0.04f * L}, dark, 0.2f));
}

// ---- camera ---------------------------------------------------------------------

struct View {
    Vec eye, forward, right, up;
    float tan_half, aspect;
    uint32_t width, height;

    // Screen position (pixels) of a point at view depth z > 0.
    void Project(Vec p, float* px, float* py, float* z) const {
        const Vec rel = p - eye;
        *z = Dot(rel, forward);
        *px = (Dot(rel, right) / (*z * tan_half * aspect) + 1.0f) * static_cast<float>(width) * 0.5f;
        *py = (1.0f - Dot(rel, up) / (*z * tan_half)) * static_cast<float>(height) * 0.5f;
    }
};

View MakeView(const Camera& camera, uint32_t width, uint32_t height) {
    View v;
    v.width = width;
    v.height = height;
    v.eye = Finite(V(camera.eye)) ? V(camera.eye) : Vec{0, 0, 0};
    const Vec target = Finite(V(camera.target)) ? V(camera.target) : v.eye + Vec{0, 0, 1};
    v.forward = Normalized(target - v.eye);
    if (Dot(v.forward, v.forward) == 0.0f) v.forward = {0, 0, 1};
    Vec up = Finite(V(camera.up)) ? V(camera.up) : Vec{0, 1, 0};
    // Left-handed like the engine's math: x to the right when looking along +z.
    v.right = Normalized(Cross(up, v.forward));
    if (Dot(v.right, v.right) == 0.0f) {
        up = std::fabs(v.forward.y) < 0.9f ? Vec{0, 1, 0} : Vec{0, 0, 1};
        v.right = Normalized(Cross(up, v.forward));
    }
    v.up = Cross(v.forward, v.right);
    const float fov = std::isfinite(camera.fov_degrees) ? std::min(170.0f, std::max(1.0f, camera.fov_degrees)) : 60.0f;
    v.tan_half = std::tan(fov * 0.5f * kPi / 180.0f);
    v.aspect = static_cast<float>(width) / static_cast<float>(height);
    return v;
}

struct Rect {
    uint32_t x0, y0, x1, y1; // half open
};

// Screen rectangle holding a solid: the projection of its bounding box, or the
// whole picture when part of it lies behind the camera.
Rect ScreenRect(const View& view, const Solid& s) {
    const Rect all = {0, 0, view.width, view.height};
    float lo_x = kFar, lo_y = kFar, hi_x = -kFar, hi_y = -kFar;
    const Vec half = s.shape == Shape::Cylinder ? Vec{s.half.x, s.half.x, s.half.z} : s.half;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec p = s.center + s.axis[0] * ((corner & 1) ? half.x : -half.x) +
                      s.axis[1] * ((corner & 2) ? half.y : -half.y) + s.axis[2] * ((corner & 4) ? half.z : -half.z);
        float px = 0, py = 0, z = 0;
        view.Project(p, &px, &py, &z);
        if (!(z > 1e-3f) || !std::isfinite(px) || !std::isfinite(py)) return all;
        lo_x = std::min(lo_x, px);
        hi_x = std::max(hi_x, px);
        lo_y = std::min(lo_y, py);
        hi_y = std::max(hi_y, py);
    }
    const float w = static_cast<float>(view.width), h = static_cast<float>(view.height);
    if (hi_x < 0.0f || hi_y < 0.0f || lo_x > w || lo_y > h) return {0, 0, 0, 0};
    return {static_cast<uint32_t>(std::max(0.0f, std::floor(lo_x) - 1.0f)),
            static_cast<uint32_t>(std::max(0.0f, std::floor(lo_y) - 1.0f)),
            static_cast<uint32_t>(std::min(w, std::ceil(hi_x) + 1.0f)),
            static_cast<uint32_t>(std::min(h, std::ceil(hi_y) + 1.0f))};
}

// ---- lighting -------------------------------------------------------------------

struct Light {
    Vec pos, color;
    float radius;
    float weight; // how many lights this one stands for
};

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

// ---- sprites ----------------------------------------------------------------------

enum class Blend : uint8_t { Plain, Add, Over };

struct Splat {
    const zarEngine::TileSet* tiles;
    Blend blend;
    uint32_t variant, phase;
    Vec pos;
    float size;     // half width, world units
    float rotation; // radians
    Vec rgb;        // colour scale
    float alpha;
};

struct Target {
    const View* view;
    std::vector<Vec>* color;
    const std::vector<float>* depth;
};

uint32_t HashBits(Vec p) {
    uint32_t h = 2166136261u;
    for (const float f : {p.x, p.y, p.z}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ bits) * 16777619u;
        h ^= h >> 13;
    }
    return h;
}

// One texel of a tile at texel coordinates (tx, ty), clamped to the tile.
template <bool kBilinear>
inline void Sample(const float* tile, uint32_t n, float tx, float ty, float out[4]) {
    const float last = static_cast<float>(n - 1);
    if (kBilinear) {
        const float fx = std::min(last, std::max(0.0f, tx - 0.5f)), fy = std::min(last, std::max(0.0f, ty - 0.5f));
        const uint32_t ix = static_cast<uint32_t>(fx), iy = static_cast<uint32_t>(fy);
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
        const uint32_t ix = static_cast<uint32_t>(std::min(last, std::max(0.0f, tx)));
        const uint32_t iy = static_cast<uint32_t>(std::min(last, std::max(0.0f, ty)));
        const float* p = tile + (static_cast<size_t>(iy) * n + ix) * 4;
        for (int c = 0; c < 4; ++c) out[c] = p[c];
    }
}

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
    const float inv_soft = 1.0f / std::max(1e-3f, s.size * 0.6f);
    const Vec k = s.rgb * s.alpha;
    for (int32_t y = static_cast<int32_t>(y0f); y <= static_cast<int32_t>(y1f); ++y) {
        const float py = static_cast<float>(y) + 0.5f - cy;
        const float dy = py * inv_r;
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
                const float hot = t[3] * kWhiteHot;
                dst.x += t[0] * (k.x + (s.alpha - k.x) * hot) * soft;
                dst.y += t[1] * (k.y + (s.alpha - k.y) * hot) * soft;
                dst.z += t[2] * (k.z + (s.alpha - k.z) * hot) * soft;
            } else if (kBlend == Blend::Over) {
                const float a = t[3] * s.alpha * soft;
                dst = dst * (1.0f - a) + Mul(Vec{t[0], t[1], t[2]}, s.rgb) * a;
            } else {
                // Partly additive, so dense sprites saturate while dark ones still dim.
                const float a = t[3] * s.alpha * soft;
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

void DrawSplat(const Target& target, const Splat& s) {
    const View& view = *target.view;
    const Vec rel = s.pos - view.eye;
    const float z = Dot(rel, view.forward);
    if (!std::isfinite(z) || z < 1.0f) return;
    float cx = 0, cy = 0, zz = 0;
    view.Project(s.pos, &cx, &cy, &zz);
    const float half_h = static_cast<float>(view.height) * 0.5f;
    const float r = s.size / (z * view.tan_half) * half_h;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0.25f) return;
    // A sprite wider than half the picture sits at the lens: it fades out
    // rather than flood every pixel, which also bounds the work per sprite.
    const float big = 0.25f * static_cast<float>(std::max(view.width, view.height));
    Splat faded = s;
    if (r > big) {
        faded.alpha *= 2.0f - r / big;
        if (faded.alpha <= 0.0f) return;
    }
    const float w = static_cast<float>(view.width), h = static_cast<float>(view.height);
    if (cx + r < 0.0f || cy + r < 0.0f || cx - r > w || cy - r > h) return;
    const uint32_t level = r > 24.0f ? 0 : r > 12.0f ? 1 : 2;
    const uint32_t n = zarEngine::kTileSize[level];
    const float* tile = s.tiles->Tile(level, s.variant, s.phase);
    const bool bilinear = level == 0 && r > 40.0f; // magnified: smooth rather than blocky
    switch (s.blend) {
    case Blend::Add: SplatWith<Blend::Add>(target, faded, cx, cy, r, z, tile, n, bilinear); break;
    case Blend::Over: SplatWith<Blend::Over>(target, faded, cx, cy, r, z, tile, n, bilinear); break;
    case Blend::Plain: SplatWith<Blend::Plain>(target, faded, cx, cy, r, z, tile, n, bilinear); break;
    }
}

zarEngine::TileKind KindOf(SpriteLook look) {
    switch (look) {
    case SpriteLook::Flame: return zarEngine::TileKind::Flame;
    case SpriteLook::Smoke: return zarEngine::TileKind::Smoke;
    case SpriteLook::Embers: return zarEngine::TileKind::Embers;
    case SpriteLook::Plain:
    default: return zarEngine::TileKind::Plain;
    }
}

Blend BlendOf(SpriteLook look) {
    switch (look) {
    case SpriteLook::Flame:
    case SpriteLook::Embers: return Blend::Add;
    case SpriteLook::Smoke: return Blend::Over;
    case SpriteLook::Plain:
    default: return Blend::Plain;
    }
}

// Per-pixel buffers of one picture.
struct Frame {
    std::vector<Vec> ray, inv, normal, color, column;
    std::vector<float> view_key; // what ray and inv were computed for
    std::vector<float> depth;
    std::vector<int32_t> hit;
    std::vector<uint8_t> bore; // valid where hit names a moving solid
    // The static world layer and what it was computed for.
    bool world_ready = false;
    std::vector<float> world_key, world_depth;
    std::vector<int32_t> world_hit;
    std::vector<Vec> world_normal, world_color;
};

// Where a ray cast writes its nearest hits; bore may be null (no bores).
struct Layer {
    float* depth;
    Vec* normal;
    int32_t* hit;
    uint8_t* bore;
};

// The slab test of a world-axis box over a screen rectangle, with the rays'
// reciprocals computed once per view: these boxes cover most of a picture.
void CastAxisBox(Vec eye, const Solid& box, const Rect& rect, uint32_t width, int32_t index, const Frame& frame,
                 const Layer& out) {
    const float o[3] = {eye.x, eye.y, eye.z};
    const float lo[3] = {box.center.x - box.half.x, box.center.y - box.half.y, box.center.z - box.half.z};
    const float hi[3] = {box.center.x + box.half.x, box.center.y + box.half.y, box.center.z + box.half.z};
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && o[k] >= lo[k] && o[k] <= hi[k];
    if (inside) return; // the camera inside a box sees out of it
    for (uint32_t py = rect.y0; py < rect.y1; ++py) {
        for (uint32_t px = rect.x0; px < rect.x1; ++px) {
            const size_t at = static_cast<size_t>(py) * width + px;
            const Vec d = frame.ray[at];
            const Vec inv = frame.inv[at];
            const float dd[3] = {d.x, d.y, d.z};
            const float ii[3] = {inv.x, inv.y, inv.z};
            float t0 = 0.0f, t1 = out.depth[at];
            int axis = -1;
            float sign = 0.0f;
            bool miss = false;
            for (int k = 0; k < 3; ++k) {
                if (dd[k] == 0.0f) {
                    miss = miss || o[k] < lo[k] || o[k] > hi[k];
                    continue;
                }
                const float ta = (lo[k] - o[k]) * ii[k];
                const float tb = (hi[k] - o[k]) * ii[k];
                const float near = std::min(ta, tb), far = std::max(ta, tb);
                if (near > t0) {
                    t0 = near;
                    axis = k;
                    sign = ta > tb ? 1.0f : -1.0f;
                }
                t1 = std::min(t1, far);
            }
            // Also a miss when the entry lies behind what this pixel already shows.
            if (miss || axis < 0 || !(t0 <= t1) || !(t0 < out.depth[at])) continue;
            out.depth[at] = t0;
            out.normal[at] = {axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f};
            out.hit[at] = index;
            if (out.bore != nullptr) out.bore[at] = 0;
        }
    }
}

// Linear up to 0.8, then a soft knee towards white, so dense fire keeps its
// yellow and orange instead of clipping flat; rising everywhere, so added
// light never darkens a pixel.
inline uint8_t ToByte(float v) {
    constexpr float kKnee = 0.8f, kRoom = 1.0f - kKnee;
    if (v > kKnee) v = kKnee + (v - kKnee) / (1.0f + (v - kKnee) / kRoom);
    return static_cast<uint8_t>(static_cast<int>(Clamp01(v) * 255.0f + 0.5f));
}

} // namespace

void SetShaderLook(const char* shader_name, SpriteLook look) {
    if (shader_name == nullptr) return;
    if (look == SpriteLook::Plain)
        RenderSettings().looks.erase(shader_name);
    else
        RenderSettings().looks[shader_name] = look;
}

SpriteLook ShaderLook(const std::string& shader_name) {
    const auto& looks = RenderSettings().looks;
    const auto found = looks.find(shader_name);
    return found != looks.end() ? found->second : SpriteLook::Plain;
}

void SetWeaponShape(const WeaponShape& weapon) { RenderSettings().weapon = weapon; }

void ClearRenderSettings() {
    RenderSettings().looks.clear();
    RenderSettings().weapon = WeaponShape{};
}

Image RenderScene(const Camera& camera, uint32_t width, uint32_t height) {
    Image image;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return image;
    const zarEngine::State& s = zarEngine::S();
    const View view = MakeView(camera, width, height);

    // ---- the solids and lights of this frame ----
    std::vector<Solid> solids;
    for (const zarEngine::WorldBox& b : s.world_boxes) {
        if (!Finite(V(b.min)) || !Finite(V(b.max))) continue;
        Solid box = AxisBox(V(b.min), V(b.max), {0.36f, 0.345f, 0.32f});
        box.floor_grid = true;
        solids.push_back(box);
    }
    // The world's static boxes come first; everything after them may change from frame to frame.
    const size_t world_count = solids.size();
    std::vector<Light> lights;
    for (const zarEngine::Entity* e : zarEngine::Snapshot()) {
        const Vec pos = V(e->ref.pos);
        if (!Finite(pos)) continue;
        if (e->light && std::isfinite(e->radius) && e->radius > 0.0f) lights.push_back({pos, Rgb(e->color), e->radius, 1.0f});
        if (e->solid && Finite(V(e->ref.extent))) {
            float burnt = 0.0f;
            Solid box = AxisBox(pos - V(e->ref.extent), pos + V(e->ref.extent), EntityColor(*e, &burnt));
            box.emissive = Vec{1.0f, 0.30f, 0.04f} * (0.55f * burnt * burnt);
            box.smoulder = burnt > 0.0f;
            solids.push_back(box);
        }
    }
    AddWeapon(RenderSettings().weapon, &solids);
    lights = MergeLights(lights);

    // ---- ray cast: nearest solid per pixel ----
    // The buffers are kept between frames (one renderer, one thread) and
    // fully rewritten each time, so nothing of an earlier frame shows.
    static Frame frame;
    const size_t pixels = static_cast<size_t>(width) * height;
    frame.normal.resize(pixels);
    frame.bore.resize(pixels);
    frame.color.resize(pixels);
    std::vector<Vec>& rays = frame.ray;
    std::vector<float>& depth = frame.depth;
    std::vector<Vec>& normal = frame.normal;
    std::vector<int32_t>& hit_solid = frame.hit;
    std::vector<uint8_t>& hit_bore = frame.bore;
    // Rays are forward + right*sx + up*sy, so the ray parameter is the view depth.
    // They depend on the view alone: a host filming from one camera computes them once.
    const float view_key[] = {view.eye.x,     view.eye.y,     view.eye.z,   view.forward.x, view.forward.y,
                              view.forward.z, view.right.x,   view.right.y, view.right.z,   view.up.x,
                              view.up.y,      view.up.z,      view.tan_half, static_cast<float>(width),
                              static_cast<float>(height)};
    const bool same_view = frame.view_key.size() == sizeof view_key / sizeof view_key[0] &&
                           std::memcmp(frame.view_key.data(), view_key, sizeof view_key) == 0 &&
                           frame.ray.size() == pixels;
    if (!same_view) {
        frame.view_key.assign(view_key, view_key + sizeof view_key / sizeof view_key[0]);
        frame.ray.resize(pixels);
        frame.inv.resize(pixels);
        frame.column.resize(width);
        for (uint32_t px = 0; px < width; ++px) {
            const float sx = (2.0f * (static_cast<float>(px) + 0.5f) / static_cast<float>(width) - 1.0f) *
                             view.tan_half * view.aspect;
            frame.column[px] = view.right * sx;
        }
        for (uint32_t py = 0; py < height; ++py) {
            const float sy =
                (1.0f - 2.0f * (static_cast<float>(py) + 0.5f) / static_cast<float>(height)) * view.tan_half;
            const Vec row = view.forward + view.up * sy;
            for (uint32_t px = 0; px < width; ++px) {
                const Vec d = row + frame.column[px];
                const size_t at = static_cast<size_t>(py) * width + px;
                rays[at] = d;
                frame.inv[at] = {d.x != 0.0f ? 1.0f / d.x : 0.0f, d.y != 0.0f ? 1.0f / d.y : 0.0f,
                                 d.z != 0.0f ? 1.0f / d.z : 0.0f};
            }
        }
    }
    const float pixel_angle = 2.0f * view.tan_half / static_cast<float>(height);
    // One pixel's colour: sky, or the surface with its sun, sky, fill and the given lights.
    const auto shade = [&](size_t at, int32_t index, Vec n, bool bore, const std::vector<const Light*>& near) {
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
    };

    // The static world as seen from this view, with everything but the omni
    // lights: computed once while view and world boxes stay the same, then
    // every frame starts from a copy. Its pixels are exactly what the full
    // computation gives, so a kept layer and a fresh one make the same bytes.
    std::vector<float> world_key;
    for (size_t i = 0; i < world_count; ++i) {
        const Solid& b = solids[i];
        world_key.insert(world_key.end(), {b.center.x, b.center.y, b.center.z, b.half.x, b.half.y, b.half.z});
    }
    static const std::vector<const Light*> kNoLights;
    const bool same_world = same_view && frame.world_ready && frame.world_key == world_key;
    if (!same_world) {
        frame.world_ready = false;
        frame.world_key = world_key;
        frame.world_depth.assign(pixels, kFar);
        frame.world_hit.assign(pixels, -1);
        frame.world_normal.resize(pixels);
        Layer world = {frame.world_depth.data(), frame.world_normal.data(), frame.world_hit.data(), nullptr};
        for (size_t i = 0; i < world_count; ++i)
            CastAxisBox(view.eye, solids[i], ScreenRect(view, solids[i]), width, static_cast<int32_t>(i), frame, world);
        frame.depth = frame.world_depth; // shade() reads the depth of this layer
        frame.world_color.resize(pixels);
        for (size_t at = 0; at < pixels; ++at)
            frame.world_color[at] = shade(at, frame.world_hit[at], frame.world_normal[at], false, kNoLights);
        frame.world_ready = true;
    }
    frame.depth = frame.world_depth;
    frame.hit = frame.world_hit;

    // Entities and the weapon on top.
    Layer moving = {frame.depth.data(), frame.normal.data(), frame.hit.data(), frame.bore.data()};
    for (size_t i = world_count; i < solids.size(); ++i) {
        const Solid& solid = solids[i];
        const Rect rect = ScreenRect(view, solid);
        if (solid.shape == Shape::Box && solid.axis_aligned) {
            CastAxisBox(view.eye, solid, rect, width, static_cast<int32_t>(i), frame, moving);
            continue;
        }
        for (uint32_t py = rect.y0; py < rect.y1; ++py) {
            for (uint32_t px = rect.x0; px < rect.x1; ++px) {
                const size_t at = static_cast<size_t>(py) * width + px;
                Hit hit{};
                if (Intersect(solid, view.eye, rays[at], &hit) && hit.t < depth[at]) {
                    depth[at] = hit.t;
                    normal[at] = hit.normal;
                    hit_solid[at] = static_cast<int32_t>(i);
                    hit_bore[at] = hit.in_bore ? 1 : 0;
                }
            }
        }
    }

    // ---- shading, tile by tile with the lights that reach the tile ----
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
                    color[at] = moved ? shade(at, index, normal[at], hit_bore[at] != 0, tile_lights)
                                      : shade(at, index, frame.world_normal[at], false, tile_lights);
                }
            }
        }
    }

    const Target target = {&view, &color, &depth};

    // ---- live omni lights: a soft glow around each ----
    const zarEngine::TileSet& glow = zarEngine::Tiles(zarEngine::TileKind::Glow);
    for (const Light& l : lights) {
        const Splat splat = {&glow, Blend::Add, 0, 0, l.pos, l.radius * 0.45f, 0.0f, l.color, 0.16f * l.weight};
        DrawSplat(target, splat);
    }

    // ---- sprites, in the order they were drawn ----
    const zarQShader* cached_shader = nullptr;
    SpriteLook cached_look = SpriteLook::Plain;
    uint32_t cached_tint = 0xFFFFFFFFu;
    bool cached = false;
    for (const SpriteDraw& sprite : s.draw_list) {
        const Vec pos = V(sprite.pos);
        if (!Finite(pos) || !std::isfinite(sprite.size) || !(sprite.size > 0.0f) || !std::isfinite(sprite.rotation))
            continue;
        if (!cached || sprite.shader != cached_shader) {
            cached_shader = sprite.shader;
            cached_look = ShaderLook(sprite.shader_name);
            cached_tint = ShaderTint(sprite.shader);
            cached = true;
        }
        const zarEngine::TileSet& tiles = zarEngine::Tiles(KindOf(cached_look));
        // The shader time runs 0..1 over a particle's life; -1 and NaN mean none.
        const float time = std::isfinite(sprite.time) ? Clamp01(sprite.time) : 0.0f;
        const uint32_t phase =
            std::min(tiles.phases - 1, static_cast<uint32_t>(time * static_cast<float>(tiles.phases - 1) + 0.5f));
        Splat splat;
        splat.tiles = &tiles;
        splat.blend = BlendOf(cached_look);
        splat.variant = HashBits(pos) % tiles.variants;
        splat.phase = phase;
        splat.pos = pos;
        splat.size = sprite.size;
        splat.rotation = std::fmod(sprite.rotation, 360.0f) * (kPi / 180.0f);
        splat.rgb = Mul(Rgb(sprite.color), Rgb(cached_tint));
        splat.alpha = Alpha(sprite.color) * Alpha(cached_tint);
        if (splat.alpha <= 0.0f) continue;
        DrawSplat(target, splat);
    }

    // ---- to bytes: light beyond white spills into the other channels ----
    image.width = width;
    image.height = height;
    image.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const Vec c = color[i];
        const float peak = std::max(c.x, std::max(c.y, c.z));
        const float spill = peak > 1.0f ? (peak - 1.0f) * 0.3f : 0.0f;
        image.rgb[i * 3 + 0] = ToByte(c.x + spill);
        image.rgb[i * 3 + 1] = ToByte(c.y + spill);
        image.rgb[i * 3 + 2] = ToByte(c.z + spill);
    }
    return image;
}

int64_t DamageReceived(const zarQEntityRef* entity) {
    const zarEngine::Entity* e = zarEngine::Find(entity);
    return e != nullptr ? e->damage_total : 0;
}

uint32_t DamageMessagesReceived(const zarQEntityRef* entity) {
    const zarEngine::Entity* e = zarEngine::Find(entity);
    return e != nullptr ? e->damage_count : 0;
}

} // namespace zarHost
