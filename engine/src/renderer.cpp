// renderer.cpp - a ray-cast picture of the world with the draw list on top.
//
// Boxes are ray cast per pixel (no clipping to get wrong, and a world of a
// few dozen boxes is cheap); sprites are splatted afterwards as soft discs,
// hidden where a box lies in front of them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine_state.h"
#include "zarRenderer.h"

namespace zarHost {

namespace {

// Draws the world into an 8-bit RGB image in two passes and reports the damage entities have
// taken. RenderScene first gathers boxes and lights from the engine state, then casts one ray per
// pixel through RayBox, colours the nearest hit with Shade and records its distance. The second
// pass blends the draw list over that picture in list order, using the recorded distances to hide
// sprites behind boxes. Colours stay unclamped floats until the final conversion, and the buffers
// are local to the call.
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
// A zero vector comes back as zero instead of dividing by zero.
Vec Normalized(Vec a) {
    const float len = std::sqrt(Dot(a, a));
    return len > 0.0f ? a * (1.0f / len) : Vec{0.0f, 0.0f, 0.0f};
}

// Red sits in bits 16 to 23, green in 8 to 15 and blue in the lowest byte: 0xFF8000 gives about
// (1, 0.5, 0). Alpha reads the top byte.
Vec Rgb(uint32_t argb) {
    return {static_cast<float>((argb >> 16) & 0xFFu) / 255.0f, static_cast<float>((argb >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(argb & 0xFFu) / 255.0f};
}
float Alpha(uint32_t argb) { return static_cast<float>(argb >> 24) / 255.0f; }

struct Box {
    Vec lo, hi;
    Vec color;
};

struct Light {
    Vec pos, color;
    float radius;
};

// Nearest entry of the ray into the box, with the normal of the face entered.
bool RayBox(Vec origin, Vec dir, const Box& box, float* t_hit, Vec* normal) {
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {box.lo.x, box.lo.y, box.lo.z};
    const float hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    // Starting at 0 rather than minus infinity rules out entries behind the origin.
    float t0 = 0.0f;
    float t1 = std::numeric_limits<float>::max();
    int axis_hit = -1;
    float sign = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of faces never crosses them, so it either stays between them
        // or misses. Handling it here also avoids the division by zero.
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
            continue;
        }
        const float inv = 1.0f / d[axis];
        float ta = (lo[axis] - o[axis]) * inv;
        float tb = (hi[axis] - o[axis]) * inv;
        float face = -1.0f; // entering through the low face
        // A ray running in the negative direction meets the high face first, so the distances swap
        // and the normal points the positive way.
        if (ta > tb) {
            std::swap(ta, tb);
            face = 1.0f;
        }
        // The ray is inside the box only once it has entered on all three axes, so the latest
        // entry is the hit. From z = -10 along +z into a box from -1 to 1, ta is 9 and the normal
        // is (0, 0, -1).
        if (ta > t0) {
            t0 = ta;
            axis_hit = axis;
            sign = face;
        }
        t1 = std::min(t1, tb);
        // Leaving on one axis before entering on another means a miss. A box wholly behind the
        // origin also ends here, since its exit distance is negative.
        if (t0 > t1) return false;
    }
    if (axis_hit < 0) return false; // the camera is inside the box: not drawn
    *t_hit = t0;
    *normal = {axis_hit == 0 ? sign : 0.0f, axis_hit == 1 ? sign : 0.0f, axis_hit == 2 ? sign : 0.0f};
    return true;
}

// Targets are coloured by type, and turn from their colour to glowing orange
// as damage accumulates, so a picture shows who was hit and how hard.
Vec EntityColor(const zarEngine::Entity& e) {
    Vec base = {0.55f, 0.55f, 0.62f};
    if (e.ref.type == ZARQTYPE_BURNABLE_A) base = {0.30f, 0.45f, 0.80f};
    if (e.ref.type == ZARQTYPE_BURNABLE_B) base = {0.30f, 0.70f, 0.40f};
    // Approaches 1 without a hard limit: no damage gives 0, a total of 150 about 0.63, so further
    // hits change the colour less and less.
    const float burnt = 1.0f - std::exp(-static_cast<float>(e.damage_total) / 150.0f);
    const Vec hot = {1.0f, 0.35f, 0.05f};
    return base * (1.0f - burnt) + hot * burnt;
}

// Adds a fixed ambient term, the sun and the lamps, then multiplies by the surface colour. Nothing
// tests whether another box blocks a light, so there are no shadows.
Vec Shade(Vec point, Vec normal, Vec color, const std::vector<Light>& lights) {
    const Vec sun = Normalized({0.4f, 1.0f, -0.3f});
    Vec light = Vec{0.25f, 0.25f, 0.28f} + Vec{0.75f, 0.72f, 0.68f} * std::max(0.0f, Dot(normal, sun));
    for (const Light& l : lights) {
        const Vec to = l.pos - point;
        const float dist = std::sqrt(Dot(to, to));
        // Skips lights out of reach and the case of a point exactly at the light, where the
        // direction would divide by zero. A radius of zero or less is skipped too.
        if (dist >= l.radius || dist <= 0.0f) continue;
        const float fall = 1.0f - dist / l.radius;
        // The falloff is squared, so it reaches zero smoothly at the radius. Halfway out a surface
        // facing the light gets 0.25 * 1.5 = 0.375 of its colour.
        light = light + l.color * (fall * fall * std::max(0.0f, Dot(normal, to * (1.0f / dist))) * 1.5f);
    }
    return Mul(color, light);
}

} // namespace

// Returns an empty image when either side is zero, before any division by the height.
Image RenderScene(const Camera& camera, uint32_t width, uint32_t height) {
    Image image;
    if (width == 0 || height == 0) return image;
    const zarEngine::State& s = zarEngine::S();

    std::vector<Box> boxes;
    for (const zarEngine::WorldBox& b : s.world_boxes) boxes.push_back({V(b.min), V(b.max), {0.50f, 0.47f, 0.42f}});
    std::vector<Light> lights;
    // One entity can add both a light and a box. The extent is a half size, measured from the
    // centre to each face.
    for (const zarEngine::Entity* e : zarEngine::Snapshot()) {
        const Vec pos = V(e->ref.pos);
        if (e->light) lights.push_back({pos, Rgb(e->color), e->radius});
        if (e->solid) boxes.push_back({pos - V(e->ref.extent), pos + V(e->ref.extent), EntityColor(*e)});
    }

    const Vec eye = V(camera.eye);
    // The camera's target must differ from the eye, and its up vector must not be parallel to the
    // view; otherwise Normalized yields zero and the axes collapse.
    const Vec forward = Normalized(V(camera.target) - eye);
    // Left-handed like the engine's math: x to the right when looking along +z.
    const Vec right = Normalized(Cross(V(camera.up), forward));
    // Needs no normalising, because forward and right are already unit length and perpendicular.
    const Vec up = Cross(forward, right);
    // The field of view is vertical; the horizontal one follows from the picture's proportions.
    const float tan_half = std::tan(camera.fov_degrees * 0.5f * 3.14159265f / 180.0f);
    const float width_ratio = static_cast<float>(width) / static_cast<float>(height);

    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<Vec> color(pixels);
    std::vector<float> depth(pixels, std::numeric_limits<float>::max());
    for (uint32_t py = 0; py < height; ++py) {
        // Rays pass through pixel centres, and the sign is flipped because row 0 is the top: with
        // height 100, it lies at 0.99 * tan_half.
        const float sy = (1.0f - 2.0f * (static_cast<float>(py) + 0.5f) / static_cast<float>(height)) * tan_half;
        for (uint32_t px = 0; px < width; ++px) {
            const float sx =
                (2.0f * (static_cast<float>(px) + 0.5f) / static_cast<float>(width) - 1.0f) * tan_half * width_ratio;
            // Unit length matters: it makes the t from RayBox a true distance, which the depth
            // buffer and the sprite test rely on.
            const Vec dir = Normalized(forward + right * sx + up * sy);
            const size_t at = static_cast<size_t>(py) * width + px;
            const float sky = 0.5f + 0.5f * dir.y;
            // The sky goes in first and stays wherever no box is hit, blending from straight down
            // (0) to straight up (1).
            color[at] = Vec{0.05f, 0.06f, 0.10f} * (1.0f - sky) + Vec{0.18f, 0.22f, 0.32f} * sky;
            float nearest = std::numeric_limits<float>::max();
            for (const Box& box : boxes) {
                float t = 0.0f;
                Vec normal{};
                // Shading runs again for each box nearer than the last, so box order affects the
                // cost but not the picture, except that at equal distance the first box wins.
                if (RayBox(eye, dir, box, &t, &normal) && t < nearest) {
                    nearest = t;
                    color[at] = Shade(eye + dir * t, normal, box.color, lights);
                }
            }
            depth[at] = nearest;
        }
    }

    // Sprites: soft discs, partly additive so dense flame saturates towards
    // white while dark smoke still dims what lies behind it.
    for (const SpriteDraw& sprite : s.draw_list) {
        const Vec rel = V(sprite.pos) - eye;
        const float z = Dot(rel, forward);
        // Rejects sprites behind the eye or nearer than one unit before the divisions by z below.
        if (z < 1.0f || sprite.size <= 0.0f) continue;
        const float half_h = static_cast<float>(height) * 0.5f;
        // Inverts the ray setup above, so a sprite lands on the pixel whose ray points at its
        // centre. The size is projected the same way and acts as a radius.
        const float cx = (Dot(rel, right) / (z * tan_half * width_ratio) + 1.0f) * static_cast<float>(width) * 0.5f;
        const float cy = (1.0f - Dot(rel, up) / (z * tan_half)) * half_h;
        const float r = sprite.size / (z * tan_half) * half_h;
        if (r < 0.25f) continue;
        const uint32_t tint = ShaderTint(sprite.shader);
        const Vec rgb = Mul(Rgb(sprite.color), Rgb(tint));
        const float alpha = Alpha(sprite.color) * Alpha(tint);
        // The depth buffer holds distances along the rays, so the sprite needs its straight-line
        // distance here, not z. The whole disc is tested at its centre's distance.
        const float dist = std::sqrt(Dot(rel, rel));
        const int x0 = std::max(0, static_cast<int>(std::floor(cx - r)));
        const int x1 = std::min(static_cast<int>(width) - 1, static_cast<int>(std::ceil(cx + r)));
        const int y0 = std::max(0, static_cast<int>(std::floor(cy - r)));
        const int y1 = std::min(static_cast<int>(height) - 1, static_cast<int>(std::ceil(cy + r)));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - cx) / r;
                const float dy = (static_cast<float>(y) + 0.5f - cy) / r;
                const float d2 = dx * dx + dy * dy;
                const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(x);
                if (d2 >= 1.0f || depth[at] < dist) continue;
                // Fades from full alpha at the centre to zero at the rim; halfway out the factor
                // is 0.75 * 0.75, about 0.56.
                const float a = alpha * (1.0f - d2) * (1.0f - d2);
                // At a = 1 half of the background remains and the full colour is added, so the sum
                // can pass 1 until the final clamp.
                color[at] = color[at] * (1.0f - 0.5f * a) + rgb * a;
            }
        }
    }

    image.width = width;
    image.height = height;
    image.rgb.resize(pixels * 3);
    // Clamping before rounding keeps the value within a byte: 1.2 becomes 255 and 0.5 becomes 128.
    for (size_t i = 0; i < pixels; ++i) {
        const float c[3] = {color[i].x, color[i].y, color[i].z};
        for (int k = 0; k < 3; ++k)
            image.rgb[i * 3 + static_cast<size_t>(k)] =
                static_cast<uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, c[k])) * 255.0f));
    }
    return image;
}

// An entity that Find doesn't return counts as undamaged, so 0 can mean either unknown or never
// hit.
int64_t DamageReceived(const zarQEntityRef* entity) {
    const zarEngine::Entity* e = zarEngine::Find(entity);
    return e != nullptr ? e->damage_total : 0;
}

// Counts messages rather than summing amounts, with the same 0 when the entity isn't found.
uint32_t DamageMessagesReceived(const zarQEntityRef* entity) {
    const zarEngine::Entity* e = zarEngine::Find(entity);
    return e != nullptr ? e->damage_count : 0;
}

} // namespace zarHost
