// render_scene.cpp - camera and scene: the solids of a frame (world boxes,
// entities, the weapon), the view's rays, and the ray cast that finds the
// nearest solid per pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine_state.h"
#include "render_internal.h"

namespace zarHost {
namespace render {

namespace {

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

} // namespace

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

Scene GatherScene() {
    Scene scene;
    std::vector<Solid>& solids = scene.solids;
    for (const zarEngine::WorldBox& b : zarEngine::WorldBoxes()) {
        if (!Finite(V(b.min)) || !Finite(V(b.max))) continue;
        Solid box = AxisBox(V(b.min), V(b.max), {0.36f, 0.345f, 0.32f});
        box.floor_grid = true;
        solids.push_back(box);
    }
    // The world's static boxes come first; everything after them may change from frame to frame.
    scene.world_count = solids.size();
    std::vector<Light>& lights = scene.lights;
    for (const zarEngine::Entity* e : zarEngine::Snapshot()) {
        const Vec pos = V(e->ref.pos);
        if (!Finite(pos)) continue;
        if (e->light && std::isfinite(e->radius) && e->radius > 0.0f) lights.push_back({pos, Rgb(e->color), e->radius, 1.0f});
        if (e->solid && Finite(V(e->ref.extent))) {
            float burnt = 0.0f;
            Solid box = AxisBox(pos - V(e->ref.extent), pos + V(e->ref.extent), EntityColor(*e, &burnt));
            if (burnt > 0.0f && e->damage_count > 0) {
                const Burn burn = BurnOf(box.center, box.half, burnt, zarHost::FrameCount() - e->damage_frame,
                                         static_cast<uint32_t>(e->serial));
                box.emissive = BurnGlow(burn);
                box.ember_drift = BurnDrift(burn);
                box.smoulder = true;
                AddBurnLight(burn, &lights);
                scene.burns.push_back(burn);
            }
            solids.push_back(box);
        }
    }
    AddWeapon(RenderSettings().weapon, &solids);
    lights = MergeLights(lights);
    return scene;
}

bool PrepareRays(Frame& frame, const View& view) {
    const uint32_t width = view.width, height = view.height;
    const size_t pixels = static_cast<size_t>(width) * height;
    frame.normal.resize(pixels);
    frame.bore.resize(pixels);
    frame.color.resize(pixels);
    std::vector<Vec>& rays = frame.ray;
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
    return same_view;
}

void CastWorldLayer(Frame& frame, const View& view, const Scene& scene, bool same_view, const Shading& shading) {
    const std::vector<Solid>& solids = scene.solids;
    const size_t world_count = scene.world_count;
    const uint32_t width = view.width;
    const size_t pixels = static_cast<size_t>(width) * view.height;
    // The static world as seen from this view, with everything but the omni
    // lights: computed once while view and world boxes stay the same, then
    // every frame starts from a copy. Its pixels are exactly what the full
    // computation gives, so a kept layer and a fresh one make the same bytes.
    std::vector<float> world_key;
    for (size_t i = 0; i < world_count; ++i) {
        const Solid& b = solids[i];
        world_key.insert(world_key.end(), {b.center.x, b.center.y, b.center.z, b.half.x, b.half.y, b.half.z});
    }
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
        frame.depth = frame.world_depth; // the shading reads the depth of this layer
        ShadeWorldLayer(frame, shading);
        frame.world_ready = true;
    }
    frame.depth = frame.world_depth;
    frame.hit = frame.world_hit;
}

void CastMovingSolids(Frame& frame, const View& view, const Scene& scene) {
    const std::vector<Solid>& solids = scene.solids;
    const size_t world_count = scene.world_count;
    const uint32_t width = view.width;
    const std::vector<Vec>& rays = frame.ray;
    std::vector<float>& depth = frame.depth;
    std::vector<Vec>& normal = frame.normal;
    std::vector<int32_t>& hit_solid = frame.hit;
    std::vector<uint8_t>& hit_bore = frame.bore;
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
}

} // namespace render
} // namespace zarHost
