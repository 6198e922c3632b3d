// render_internal.h - what the renderer's phases share (private): vector
// arithmetic, the solids, the view, the lights, the per-pixel buffers, the
// sprite splats and the phase functions RenderScene runs in order.
#ifndef ZAR_RENDER_INTERNAL_H
#define ZAR_RENDER_INTERNAL_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "render_textures.h"
#include <zarq/host/zarRenderer.h>

namespace zarHost {
namespace render {

constexpr float kPi = 3.14159265f;
constexpr float kFar = std::numeric_limits<float>::max();
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kTile = 16;

struct Vec {
    float x, y, z;
};

inline Vec V(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline Vec Mul(Vec a, Vec b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec a) { return std::sqrt(Dot(a, a)); }
inline Vec Normalized(Vec a) {
    const float len = Length(a);
    return len > 0.0f && std::isfinite(len) ? a * (1.0f / len) : Vec{0.0f, 0.0f, 0.0f};
}
inline Vec Lerp(Vec a, Vec b, float t) { return a + (b - a) * t; }
inline bool Finite(Vec a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
inline float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

inline Vec Rgb(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(argb & 0xFFu) / 255.0f};
}
inline float Alpha(uint32_t argb) { return static_cast<float>(argb >> 24) / 255.0f; }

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

View MakeView(const Camera& camera, uint32_t width, uint32_t height);

// ---- lighting -------------------------------------------------------------------

struct Light {
    Vec pos, color;
    float radius;
    float weight; // how many lights this one stands for
};

std::vector<Light> MergeLights(const std::vector<Light>& lights);

// ---- the frame's buffers -----------------------------------------------------------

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

// ---- sprites ----------------------------------------------------------------------

enum class Blend : uint8_t { Plain, Add, Over };

// A shader's look as read from its description and picture.
struct Look {
    zarEngine::TileSet tiles;
    Blend blend = Blend::Plain;
    float white_hot = 0.0f; // additive: share of a texel's alpha that ignores the sprite's tint
    std::string path;       // the description it came from
};

// ---- settings ----------------------------------------------------------------------

struct Settings {
    std::unordered_map<std::string, std::shared_ptr<const Look>> looks;
    WeaponShape weapon{};
};

// The looks and the weapon hosts set, kept for every picture.
Settings& RenderSettings();
// The look of a shader name: its own, or the plain disc.
const Look& LookOf(const std::string& shader_name);

struct Splat {
    const zarEngine::TileSet* tiles;
    Blend blend;
    float white_hot;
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

void DrawSplat(const Target& target, const Splat& s);

// ---- the phases, in the order RenderScene runs them -------------------------------

// What this frame shows: the world's static boxes first (world_count of
// them), then the entities and the weapon; the live omni lights, merged.
struct Scene {
    std::vector<Solid> solids;
    size_t world_count = 0;
    std::vector<Light> lights;
};

// What shading a pixel reads: the view, the solids and the frame's rays and depth.
struct Shading {
    const View& view;
    const std::vector<Solid>& solids;
    const Frame& frame;
    float pixel_angle; // the angle one pixel spans, for the floor grid's footprint
};

// Camera and scene (render_scene.cpp).
Scene GatherScene();
// Sizes the frame's buffers and computes the rays unless the view is the
// last one; true when it was.
bool PrepareRays(Frame& frame, const View& view);
// The static world's layer, cast and shaded anew unless view and world boxes
// are the last ones; every frame then starts from a copy of it.
void CastWorldLayer(Frame& frame, const View& view, const Scene& scene, bool same_view, const Shading& shading);
// Entities and the weapon, cast on top of the world layer.
void CastMovingSolids(Frame& frame, const View& view, const Scene& scene);

// Lights (render_lights.cpp).
// Shades the world layer with everything but the omni lights.
void ShadeWorldLayer(Frame& frame, const Shading& shading);
// Shades every pixel, tile by tile with the lights that reach the tile.
void ShadeSurfaces(Frame& frame, const Shading& shading, const Scene& scene);
// A soft glow around each live omni light.
void DrawLightGlows(const Target& target, const std::vector<Light>& lights);

// Sprites, in the order they were drawn (render_sprites.cpp).
void DrawSprites(const Target& target, const std::vector<SpriteDraw>& draw_list);

// Image output (render_output.cpp): to bytes.
Image ToImage(const std::vector<Vec>& color, uint32_t width, uint32_t height);

} // namespace render
} // namespace zarHost

#endif // ZAR_RENDER_INTERNAL_H
