// aim.cpp - from a point of the live view to an aim, through the scene's camera.
#include "tune/aim.h"

#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace zarTune {
namespace {

// Links points of the live view with the angles of the flamer. AimAtPicturePoint turns a picture
// point into a camera ray, picks a world point on it, and AimTowards converts the line from the
// muzzle to that point into a clamped Aim. The muzzle and the eye are different places, so the
// ray's own direction would not do as the aim. StreamYaw goes the other way, from drawn sprites to
// a yaw, with the same angle convention but no clamping.
constexpr float kPi = 3.14159265f;
constexpr float kFarPoint = 600.0f;

struct V3 {
    float x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Normalized(V3 a) {
    const float len = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged instead of being divided by zero.
    return len > 0.0f ? Scale(a, 1.0f / len) : a;
}
V3 FromD3(D3DXVECTOR3 v) { return {v.x, v.y, v.z}; }

Aim AimTowards(V3 from, V3 to) {
    const V3 d = Sub(to, from);
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    Aim aim;
    // Yaw 0 looks along +z and grows towards +x: an offset of x = 1, z = 1 gives 45 degrees. The y
    // is negated below because pitch counts downwards.
    aim.yaw = std::atan2(d.x, d.z) * 180.0f / kPi;
    aim.pitch = std::atan2(-d.y, flat) * 180.0f / kPi;
    return ClampAim(aim);
}

} // namespace

Aim ClampAim(Aim aim) {
    // Has to precede the clamping, where a NaN yaw would fail its comparison and come out as -85.
    if (!std::isfinite(aim.yaw) || !std::isfinite(aim.pitch)) return Aim{};
    aim.yaw = std::min(kAimYawLimit, std::max(-kAimYawLimit, aim.yaw));
    aim.pitch = std::min(kAimPitchMax, std::max(kAimPitchMin, aim.pitch));
    return aim;
}

Aim AimAtPicturePoint(float fx, float fy, uint32_t width, uint32_t height) {
    if (!std::isfinite(fx) || !std::isfinite(fy) || width == 0 || height == 0) return Aim{};
    // The renderer's view: right = up x forward (left-handed), up = forward x right.
    const zarHost::Camera camera = zarScene::SceneCamera();
    const V3 eye = FromD3(camera.eye);
    const V3 forward = Normalized(Sub(FromD3(camera.target), eye));
    const V3 right = Normalized(Cross(FromD3(camera.up), forward));
    // Needs no normalising, since forward and right are perpendicular unit vectors.
    const V3 up = Cross(forward, right);
    const float tan_half = std::tan(camera.fov_degrees * 0.5f * kPi / 180.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // The centre, 0.5, gives 0 and the edges give plus or minus tan_half * aspect; sy is flipped
    // because fy runs down the picture.
    const float sx = (2.0f * fx - 1.0f) * tan_half * aspect;
    const float sy = (1.0f - 2.0f * fy) * tan_half;
    const V3 ray = Normalized(Add(forward, Add(Scale(right, sx), Scale(up, sy))));
    V3 point = Add(eye, Scale(ray, kFarPoint));
    // Level or rising rays never meet the floor ahead, and nearly level ones would divide by
    // almost zero, so they keep the far point.
    if (ray.y < -1e-4f) {
        const float t = -eye.y / ray.y; // the floor is y = 0
        point = Add(eye, Scale(ray, t));
    }
    return AimTowards(FromD3(zarScene::kMuzzlePos), point);
}

bool StreamYaw(const std::vector<zarHost::SpriteDraw>& sprites, const std::vector<std::string>& flame_shaders,
               D3DXVECTOR3 muzzle, float* yaw) {
    double sx = 0.0, sz = 0.0;
    uint32_t n = 0;
    for (const zarHost::SpriteDraw& d : sprites) {
        if (std::find(flame_shaders.begin(), flame_shaders.end(), d.shader_name) == flame_shaders.end()) continue;
        if (!std::isfinite(d.pos.x) || !std::isfinite(d.pos.z)) continue;
        sx += d.pos.x - muzzle.x;
        sz += d.pos.z - muzzle.z;
        ++n;
    }
    // The sums are not divided by n because atan2 depends only on their ratio. When they are both
    // zero there is no direction, and *yaw is left as it was.
    if (n == 0 || (sx == 0.0 && sz == 0.0)) return false;
    *yaw = static_cast<float>(std::atan2(sx, sz) * 180.0 / 3.14159265358979);
    return true;
}

} // namespace zarTune
