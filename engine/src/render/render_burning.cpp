// render_burning.cpp - hit targets burn on after their last hit: a glow that
// flickers and cools, a flickering light, small flames licking up from the
// top and smoke rising from it, fading over some seconds.
//
// All of it is a function of the engine's clock, the target and the damage it
// took, so a picture needs no state from earlier ones and the same world gives
// the same bytes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine_state.h"
#include "render_internal.h"

namespace zarHost {
namespace render {

namespace {

constexpr float kFlameSeconds = 8.0f;  // the flames die down over this long after the last hit
constexpr float kSmokeSeconds = 10.0f; // the smoke thins out over this long
constexpr float kCoolSeconds = 5.0f;   // the glow's time constant, down to a dull residue
constexpr uint32_t kFlames = 12, kPuffs = 14;

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
float Unit(uint32_t h) { return static_cast<float>(h >> 8) * (1.0f / 16777216.0f); }

float Fraction(float x) { return x - std::floor(x); }

// 0.4..1: three waves out of step, so the flicker never repeats visibly.
float Flicker(float clock, uint32_t seed) {
    const float a = Unit(Mix(seed)) * 6.2831853f, b = Unit(Mix(seed + 1u)) * 6.2831853f;
    const float w = 0.5f * std::sin(clock * 9.1f + a) + 0.3f * std::sin(clock * 15.7f + b) +
                    0.2f * std::sin(clock * 4.3f + a + b);
    return 0.7f + 0.3f * w;
}

float FlameLevel(const Burn& b) {
    // Holding up for a while, then dying down faster.
    const float left = Clamp01(1.0f - b.since / kFlameSeconds);
    return b.burnt * std::sqrt(left) * (1.5f - 0.5f * (1.0f - left) * (1.0f - left)) / 1.5f;
}
float SmokeLevel(const Burn& b) { return b.burnt * Clamp01(1.0f - b.since / kSmokeSeconds); }

// A point on the top face, u and v in [-1, 1] across it, a little inside its edge.
Vec OnTop(const Burn& b, float u, float v) {
    return {b.center.x + b.half.x * 0.8f * u, b.center.y + b.half.y, b.center.z + b.half.z * 0.8f * v};
}

} // namespace

Burn BurnOf(Vec center, Vec half, float burnt, uint64_t frames_since, uint32_t seed) {
    const zarEngine::State& s = zarEngine::S();
    Burn b;
    b.center = center;
    b.half = half;
    b.burnt = burnt;
    b.since = static_cast<float>(frames_since) * s.frame_dt;
    b.clock = static_cast<float>(s.frames % 1000000u) * s.frame_dt;
    b.seed = seed;
    return b;
}

Vec BurnGlow(const Burn& b) {
    // Hot while it is hit, cooling to a dull smoulder that keeps flickering.
    const float heat = b.burnt * b.burnt * (0.3f + 0.7f * std::exp(-b.since / kCoolSeconds));
    return Vec{1.0f, 0.30f, 0.04f} * (heat * Flicker(b.clock, b.seed));
}

Vec BurnDrift(const Burn& b) {
    // The glowing patches creep upwards over the faces, as flame licks up a wall.
    return {b.clock * 6.0f, -b.clock * 40.0f, b.clock * 9.0f};
}

void AddBurnLight(const Burn& b, std::vector<Light>* lights) {
    // From inside the box, so it lights the floor and what stands near, not its own faces.
    const float flicker = Flicker(b.clock * 1.3f, b.seed + 7u);
    const float level = std::max(FlameLevel(b), 0.3f * b.burnt * b.burnt) * flicker * flicker;
    if (level <= 0.01f) return;
    lights->push_back({b.center, Vec{1.0f, 0.42f, 0.10f} * (9.0f * level), 1.5f * std::max(b.half.x, b.half.z) + 60.0f,
                       1.0f});
}

void DrawBurnSmoke(const Target& target, const std::vector<Burn>& burns) {
    const Settings& settings = RenderSettings();
    if (!settings.burn_smoke) return;
    const Look& look = *settings.burn_smoke;
    for (const Burn& b : burns) {
        const float level = SmokeLevel(b);
        if (level <= 0.0f) continue;
        for (uint32_t i = 0; i < kPuffs; ++i) {
            // Each puff rises for its period, then starts again from another place on the top.
            const float period = 2.0f + 0.8f * Unit(Mix(b.seed * 31u + i));
            const float run = b.clock / period + static_cast<float>(i) / static_cast<float>(kPuffs);
            const float age = Fraction(run);
            const uint32_t cycle = Mix(b.seed * 131u + i * 17u + static_cast<uint32_t>(run));
            const float u = Unit(cycle) * 2.0f - 1.0f, v = Unit(Mix(cycle)) * 2.0f - 1.0f;
            Vec pos = OnTop(b, 0.6f * u, 0.6f * v);
            pos.y += 8.0f + 95.0f * age;
            pos.x += 24.0f * age * age; // a faint draught
            Splat s;
            s.tiles = &look.tiles;
            s.blend = look.blend;
            s.white_hot = look.white_hot;
            s.variant = Mix(cycle + 3u) % look.tiles.variants;
            s.phase = 0;
            s.pos = pos;
            s.size = (0.45f + 1.0f * age) * (0.5f * b.half.x + 12.0f);
            s.rotation = (Unit(Mix(cycle + 5u)) * 6.2831853f) + age * 1.5f;
            s.rgb = Rgb(look.tint);
            s.alpha = Alpha(look.tint) * level * std::sin(3.14159265f * age);
            if (s.alpha > 0.004f) DrawSplat(target, s);
        }
    }
}

void DrawBurnFlames(const Target& target, const std::vector<Burn>& burns) {
    const Settings& settings = RenderSettings();
    if (!settings.burn_flame) return;
    const Look& look = *settings.burn_flame;
    const uint32_t phases = look.tiles.phases;
    for (const Burn& b : burns) {
        const float level = FlameLevel(b);
        if (level <= 0.0f) continue;
        for (uint32_t i = 0; i < kFlames; ++i) {
            // Each tongue licks up and dies in well under a second, then flares elsewhere.
            const float period = 0.35f + 0.3f * Unit(Mix(b.seed * 7u + i));
            const float run = b.clock / period + static_cast<float>(i) / static_cast<float>(kFlames);
            const float age = Fraction(run);
            const uint32_t cycle = Mix(b.seed * 977u + i * 13u + static_cast<uint32_t>(run));
            const float u = Unit(cycle) * 2.0f - 1.0f, v = Unit(Mix(cycle)) * 2.0f - 1.0f;
            Vec pos = OnTop(b, u, v);
            pos.y += 2.0f + 16.0f * age;
            Splat s;
            s.tiles = &look.tiles;
            s.blend = look.blend;
            s.white_hot = look.white_hot;
            s.variant = Mix(cycle + 1u) % look.tiles.variants;
            s.phase = std::min(phases - 1, static_cast<uint32_t>(age * static_cast<float>(phases)));
            s.pos = pos;
            s.size = (0.6f + 0.4f * std::sin(3.14159265f * age)) * (5.0f + 9.0f * level);
            s.rotation = Unit(Mix(cycle + 2u)) * 0.6f - 0.3f;
            s.rgb = Rgb(look.tint);
            s.alpha = Alpha(look.tint) * std::min(1.0f, 1.5f * level) * std::sin(3.14159265f * age) *
                      Flicker(b.clock * 2.0f, b.seed + i);
            if (s.alpha > 0.004f) DrawSplat(target, s);
        }
    }
}

} // namespace render
} // namespace zarHost
