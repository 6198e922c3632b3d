// view.cpp - the orbit camera and the sprites' pixels.
#include "tune/view.h"

#include <algorithm>
#include <cmath>

namespace zarTune {

namespace {

// Computes where the orbited camera stands and how many pixels a frame's sprites fill, as plain
// arithmetic with no state kept between calls. OrbitCamera divides by the zoom, so an orbit has to
// pass through ClampOrbit first. SpritePixels projects with the camera it is given, so its count
// fits a frame only when that frame was drawn with the same camera.
constexpr float kPi = 3.14159265358979f;

struct V {
    float x, y, z;
};
V Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V Unit(const V& v) {
    const float n = std::sqrt(Dot(v, v));
    return n > 0.0f ? V{v.x / n, v.y / n, v.z / n} : V{0.0f, 0.0f, 1.0f};
}
// An infinite value takes the fallback too, not the nearer bound: an infinite zoom becomes 1, not
// 4.
float Clamp(float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::min(hi, std::max(lo, v)) : fallback; }

} // namespace

Orbit ClampOrbit(Orbit o) {
    o.yaw = Clamp(o.yaw, -180.0f, 180.0f, 0.0f);
    o.pitch = Clamp(o.pitch, -30.0f, 50.0f, 0.0f);
    o.zoom = Clamp(o.zoom, 0.25f, 4.0f, 1.0f);
    return o;
}

zarHost::Camera OrbitCamera(const zarHost::Camera& scene, const Orbit& orbit) {
    if (orbit.Default()) return scene;
    const V offset = Sub(scene.eye, scene.target);
    const float distance = std::sqrt(Dot(offset, offset)) / orbit.zoom;
    const float yaw0 = std::atan2(offset.x, offset.z);
    // distance * orbit.zoom is the scene's own distance again, so zooming leaves the starting
    // pitch alone. The floor of 1e-3 avoids a division by zero when eye and target coincide.
    const float pitch0 = std::asin(std::min(1.0f, std::max(-1.0f, offset.y / std::max(distance * orbit.zoom, 1e-3f))));
    const float yaw = yaw0 + orbit.yaw * kPi / 180.0f;
    // Radians, about -11 to 83 degrees for both pitches summed. Kept short of 90, where the eye
    // would stand straight above the target and yaw would no longer move it.
    const float pitch = std::min(1.45f, std::max(-0.2f, pitch0 + orbit.pitch * kPi / 180.0f));
    zarHost::Camera c = scene;
    c.eye = {scene.target.x + distance * std::cos(pitch) * std::sin(yaw), scene.target.y + distance * std::sin(pitch),
             scene.target.z + distance * std::cos(pitch) * std::cos(yaw)};
    return c;
}

uint64_t SpritePixels(const std::vector<zarHost::SpriteDraw>& sprites, const zarHost::Camera& camera, uint32_t width,
                      uint32_t height) {
    const V forward = Unit(Sub(camera.target, camera.eye));
    const V right = Unit(Cross({camera.up.x, camera.up.y, camera.up.z}, forward));
    const V up = Cross(forward, right);
    const float tan_half = std::tan(camera.fov_degrees * kPi / 360.0f);
    const float half_h = static_cast<float>(height) * 0.5f, half_w = static_cast<float>(width) * 0.5f;
    const float aspect = static_cast<float>(width) / std::max<float>(static_cast<float>(height), 1.0f);
    uint64_t pixels = 0;
    for (const zarHost::SpriteDraw& s : sprites) {
        if (!(s.size > 0.0f) || !std::isfinite(s.size)) continue;
        const V rel = Sub(s.pos, camera.eye);
        const float z = Dot(rel, forward);
        if (!std::isfinite(z) || z < 1.0f) continue;
        // With a 90 degree fov, size 1 at depth 10 in a picture 360 high gives 1 / 10 * 180 = 18,
        // so an unclipped square of 36 by 36, 1296 pixels.
        const float r = s.size / (z * tan_half) * half_h;
        const float cx = half_w + Dot(rel, right) / (z * tan_half * aspect) * half_w;
        const float cy = half_h - Dot(rel, up) / (z * tan_half) * half_h;
        const float x0 = std::max(0.0f, cx - r), x1 = std::min(static_cast<float>(width), cx + r);
        const float y0 = std::max(0.0f, cy - r), y1 = std::min(static_cast<float>(height), cy + r);
        if (r < 0.25f || x1 <= x0 || y1 <= y0) continue;
        pixels += static_cast<uint64_t>((x1 - x0) * (y1 - y0));
    }
    return pixels;
}

} // namespace zarTune
