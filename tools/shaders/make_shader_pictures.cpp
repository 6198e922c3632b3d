// flamer-make-shaders - writes the shader pictures of data/shaders/: for each
// shader the flamer's shipped settings name, a description file
// (<name>.shader) and the RGBA atlas it names (a row of tiles per variant, a
// column per animation phase), read by every engine that draws the flamer.
//
// Painted from hashed value noise with float arithmetic kept unfused, so the
// committed files are what any build of this program writes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "scene/cli.h"
#include <zarq/host/zarEngineHost.h>
#include <zarq/host/zarRenderer.h>
#include <zarq/zarQVersion.h>

namespace {

// Paints three texture atlases from procedural noise and writes them as PNGs, with four text
// descriptions that say how each atlas is divided and blended. Atlas walks the pixels and hands a
// painter (Flame, Smoke or Embers) tile coordinates, a time and a variant; the painter builds its
// colour from Fbm or Hash and returns floats, which Byte rounds to 8 bits. No random state is
// carried along: a pixel depends on those inputs alone, so the painting order does not matter.
// main paints everything first, then writes the pictures and last the descriptions.
const char* const kProgram = "flamer-make-shaders";

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: %s --out DIR\n"
                 "Writes the flamer's shader pictures into DIR: flame1.shader, flame2.shader, smoke.shader and\n"
                 "frozen.shader, and the PNG atlases they name.\n"
                 "\n"
                 "  --out DIR    an existing folder to write them into (e.g. data/shaders)\n"
                 "  --help       this text\n"
                 "  --version    the program's version\n"
                 "\n"
                 "Exit status: 0 written, 1 failure, 2 usage error.\n",
                 kProgram);
}


constexpr float kPi = 3.14159265f;

// Each step, a shift-xor or a multiplication by an odd number, can be undone, so different inputs
// never share an output. Zero maps to zero. Changing a constant repaints every atlas.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The hashes are nested, z innermost, so each axis enters at a different depth. Negative
// coordinates wrap on the cast to unsigned, which is well defined, so the lattice simply goes on
// below zero.
float Lattice(int32_t x, int32_t y, int32_t z) {
    const uint32_t h = Hash(static_cast<uint32_t>(x) * 0x8DA6B343u ^ Hash(static_cast<uint32_t>(y) * 0xD8163841u ^
                                                                        Hash(static_cast<uint32_t>(z) * 0xCB1AB31Fu)));
    // Only the top 24 bits are kept because a float holds them exactly: the largest result is
    // 16777215/16777216, and rounding cannot lift it to 1.
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Slope and curvature are both zero at 0 and 1, so neighbouring noise cells join without visible
// creases; Fade(0.5) is 0.5.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float Mix(float a, float b, float t) { return a + (b - a) * t; }

// Smooth value noise in [0, 1).
float Noise(float x, float y, float z) {
    // floor, not a bare cast, because the painters pass negative coordinates: -0.3 belongs to cell
    // -1 with fraction 0.7, where truncation would give cell 0 and fraction -0.3.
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

// Sums octaves of halving strength and divides by the total weight, so the result keeps Noise's
// scale: three octaves weigh 0.5, 0.25 and 0.125, and the sum is divided by 0.875. octaves must be
// at least 1, or this is 0/0.
float Fbm(float x, float y, float z, int octaves) {
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += Noise(x, y, z) * amp;
        norm += amp;
        amp *= 0.5f;
        // A factor slightly off 2, plus a different shift per axis, keeps the lattice points of
        // successive octaves from lining up around the origin.
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 3.7f;
        z = z * 2.03f + 9.3f;
    }
    return sum / norm;
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// e0 may be the larger edge, which makes a falling ramp: SmoothStep(1.0, 0.65, d) is 1 up to d =
// 0.65, 0.5 at 0.825 and 0 from 1.0 on. The edges must differ.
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
    // Clamping to the range of the stops guarantees that the loop finds a segment.
    heat = Clamp01(heat);
    for (size_t i = 1; i < sizeof stops / sizeof stops[0]; ++i) {
        if (heat <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            // Position within the segment: heat 0.51 lies halfway between the stops at 0.40 and
            // 0.62, giving (0.975, 0.43, 0.08). The stops must rise strictly, or this divides by
            // zero.
            const float t = (heat - a.at) / (b.at - a.at);
            return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), heat};
        }
    }
    return {1.0f, 0.98f, 0.85f, 1.0f};
}

// u, v in [-1, 1] across the tile (v down), time in [0, 1].
Rgba Flame(float u, float v, float time, uint32_t variant) {
    const float d = std::sqrt(u * u + v * v);
    // Nothing is painted outside the unit circle, so the tile's corners stay empty and a tile does
    // not run into its neighbours in the atlas.
    if (d >= 1.0f) return {0, 0, 0, 0};
    const float seed = static_cast<float>(variant) * 13.7f;
    // Domain-warped turbulence: ragged tongues rather than blobs.
    const float warp = Fbm(u * 1.7f + seed, v * 1.7f, time * 1.5f + seed, 3);
    // Subtracting time from the v coordinate slides the pattern down the tile by about half its
    // height over the full run, while the third coordinate makes it change shape on the way.
    const float n = Fbm(u * 2.1f + 1.4f * warp + seed, v * 2.1f - time * 2.2f + 0.9f * warp, time * 1.2f, 3);
    const float lick = 0.55f + 0.9f * (n - 0.5f) * 2.0f; // 0.55 +- 0.9
    // lick sets how far the flame reaches. At its lowest, -0.35, body hits zero near d = 0.72; at
    // its highest, 1.45, it is still about 0.6 at the rim, so edge is needed to bring it to zero.
    const float body = Clamp01(1.0f - d * (1.2f - 0.55f * lick));
    const float edge = SmoothStep(1.0f, 0.65f, d);
    // Young flame burns white-yellow, older flame cools to orange and red.
    const float heat = Clamp01(body * edge * (1.35f - 0.75f * time) * (0.7f + 0.6f * n));
    Rgba c = FirePalette(heat);
    const float glow = (heat * heat * 0.35f + heat * 0.65f) * 0.7f; // dense streams add up to white
    return {c.r * glow, c.g * glow, c.b * glow, heat * heat}; // alpha: how white-hot
}

// Takes no time, so a variant is a single still picture. The seed also serves as the third noise
// coordinate, giving each variant its own slice.
Rgba Smoke(float u, float v, uint32_t variant) {
    const float d = std::sqrt(u * u + v * v);
    if (d >= 1.0f) return {0, 0, 0, 0};
    const float seed = static_cast<float>(variant) * 7.3f + 40.0f;
    const float n = Fbm(u * 1.9f + seed, v * 1.9f, seed, 5);
    // The distance term adds 0.20 at the centre and takes away 0.12 at the rim, so the same noise
    // value is solid in the middle and breaks into wisps outside: 0.5 becomes 0.70, past the upper
    // edge, or 0.38.
    const float billow = SmoothStep(0.28f, 0.62f, n + 0.32f * (1.0f - d) - 0.12f);
    const float density = billow * SmoothStep(1.0f, 0.45f, d);
    // Lit a little from above, darker in the folds.
    const float fold = Fbm(u * 3.1f + seed + 5.0f, v * 3.1f + 5.0f, seed, 3);
    const float shade = Clamp01(0.55f + 0.45f * fold - 0.18f * v);
    // The colour is not multiplied by density, since the alpha blend named in the description does
    // that weighting.
    return {shade, shade, shade * 0.97f, density};
}

Rgba Embers(float u, float v, float time, uint32_t variant) {
    const float d = std::sqrt(u * u + v * v);
    if (d >= 1.0f) return {0, 0, 0, 0};
    float core = 0.0f, glow = 0.0f;
    constexpr int kSpecks = 7;
    for (int i = 0; i < kSpecks; ++i) {
        // Time is left out of the hash, so each speck keeps its angle, size and flicker offset
        // through all phases and only moves outwards. One hash supplies four independent bytes,
        // each scaled to 0..1.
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
        const float flicker = 0.55f + 0.45f * std::sin(2.0f * kPi * (time * 2.3f + h4));
        const float dx = u - sx, dy = v - sy;
        // Squared distance in units of the speck's size. Dividing it by 16 for the glow makes that
        // halo four times as wide as the core.
        const float r2 = (dx * dx + dy * dy) / (size * size);
        core += flicker * std::exp(-r2);
        glow += flicker * std::exp(-r2 / 16.0f);
    }
    const float haze = 0.10f * (1.0f - d) * (1.0f - d);
    // The largest radius is 0.63 * 1.25 = 0.7875, inside the 0.8 where this fade begins, so speck
    // centres are never dimmed by it.
    const float edge = SmoothStep(1.0f, 0.8f, d);
    core = Clamp01(core) * edge;
    glow = Clamp01(glow * 0.4f + haze) * edge;
    return {Clamp01(core + glow), Clamp01(core * 0.9f + glow * 0.42f), Clamp01(core * 0.6f + glow * 0.1f),
            core}; // alpha: how white-hot
}

// ---- atlases -----------------------------------------------------------------------

constexpr uint32_t kTile = 64;

// Adding 0.5 before truncating rounds to nearest, and the clamp keeps the cast in range: 0.5 gives
// 128, and 1.7 gives 255.
uint8_t Byte(float v) { return static_cast<uint8_t>(static_cast<int>(Clamp01(v) * 255.0f + 0.5f)); }

// Tiles painted by paint(u, v, time, variant), u and v in [-1, 1] across a tile, time 0..1 over the
// phases (0 for one phase).
template <typename Paint>
zarHost::RgbaImage Atlas(uint32_t variants, uint32_t phases, Paint paint) {
    zarHost::RgbaImage atlas;
    atlas.width = phases * kTile;
    atlas.height = variants * kTile;
    // Widening before the multiplication keeps the byte count out of 32-bit arithmetic.
    atlas.rgba.resize(static_cast<size_t>(atlas.width) * atlas.height * 4);
    for (uint32_t variant = 0; variant < variants; ++variant) {
        for (uint32_t phase = 0; phase < phases; ++phase) {
            // Dividing by phases - 1 makes the last column land exactly on 1: with 8 phases,
            // column 3 is 3/7 and column 7 is 1. A single phase would divide by zero, hence the
            // test.
            const float time = phases > 1 ? static_cast<float>(phase) / static_cast<float>(phases - 1) : 0.0f;
            for (uint32_t y = 0; y < kTile; ++y) {
                for (uint32_t x = 0; x < kTile; ++x) {
                    // Samples pixel centres, so the tile is symmetric: x = 0 gives -0.984375 and x
                    // = 63 gives +0.984375.
                    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(kTile) * 2.0f - 1.0f;
                    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(kTile) * 2.0f - 1.0f;
                    const Rgba c = paint(u, v, time, variant);
                    // Rows run across the whole atlas, not one tile. In a 512-wide atlas, variant
                    // 1, phase 2, y 3, x 4 is ((64 + 3) * 512 + 128 + 4) * 4 = 137744.
                    const size_t at = ((static_cast<size_t>(variant) * kTile + y) * atlas.width + phase * kTile + x) * 4;
                    atlas.rgba[at + 0] = Byte(c.r);
                    atlas.rgba[at + 1] = Byte(c.g);
                    atlas.rgba[at + 2] = Byte(c.b);
                    atlas.rgba[at + 3] = Byte(c.a);
                }
            }
        }
    }
    return atlas;
}

struct Picture {
    const char* file;
    zarHost::RgbaImage atlas;
};

// What one .shader file says. picture, variants and phases must agree with the matching Atlas call
// in main; nothing checks this.
struct Description {
    const char* shader;
    const char* what; // one comment line
    const char* picture;
    bool additive;
    uint32_t variants, phases;
    uint32_t tint;
    const char* white_hot; // additive only
};

std::string DescriptionText(const Description& d) {
    char tint[16];
    std::snprintf(tint, sizeof tint, "0x%08X", d.tint);
    std::string text = "// " + std::string(d.shader) + ".shader - written by " + kProgram +
                       "; change the generator, not this file.\n// " + d.what + "\n";
    text += "picture " + std::string(d.picture) + "\n";
    text += std::string("blend ") + (d.additive ? "additive" : "alpha") + "\n";
    text += "tile " + std::to_string(kTile) + "\n";
    text += "variants " + std::to_string(d.variants) + "\n";
    text += "phases " + std::to_string(d.phases) + "\n";
    text += "tint " + std::string(tint) + "\n";
    // The value is kept as text so that it is written exactly as typed, without float formatting.
    if (d.additive) text += "white_hot " + std::string(d.white_hot) + " // of the alpha: how much escapes the tint\n";
    return text;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    // An empty buffer is taken as a failed encoding, so no empty file replaces an existing one.
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: %s: could not be encoded\n", kProgram, path.c_str());
        return false;
    }
    if (!zarHost::WriteFileAtomic(path, bytes, &error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (zarCli::AnswersHelpOrVersion(arg, kProgram, ZARQ_VERSION_STRING, PrintUsage)) return 0;
        // A trailing --out without a value fails this test and is reported as incomplete below. If
        // the option is repeated, the last one wins.
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "%s: unknown or incomplete option '%s'\n", kProgram, arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "%s: --out DIR is required\n", kProgram);
        PrintUsage(stderr);
        return 2;
    }
    const Picture pictures[] = {
        {"flame.png", Atlas(4, 8, [](float u, float v, float t, uint32_t k) { return Flame(u, v, t, k); })},
        {"smoke.png", Atlas(1, 1, [](float u, float v, float, uint32_t k) { return Smoke(u, v, k); })},
        {"embers.png", Atlas(4, 8, [](float u, float v, float t, uint32_t k) { return Embers(u, v, t, k); })},
    };
    // flame1 and flame2 share one atlas and differ only in name.
    const Description descriptions[] = {
        {"flame1", "Flame: turbulent additive fire, white-yellow while young, cooling to orange and red.", "flame.png",
         true, 4, 8, 0xFFFFB060u, "0.7"},
        {"flame2", "Flame: turbulent additive fire, white-yellow while young, cooling to orange and red.", "flame.png",
         true, 4, 8, 0xFFFFB060u, "0.7"},
        {"smoke", "Smoke: grey puffs lit a little from above, blended over by their alpha.", "smoke.png", false, 1, 1,
         0xC0A0A0A0u, ""},
        {"frozen", "Flame that struck something: glowing specks drifting apart as the shader time runs.", "embers.png",
         true, 4, 8, 0xFFFF6020u, "0.7"},
    };
    // The first failure ends the run; files already written stay. Pictures go first, so no new
    // description is written unless all the atlases were.
    for (const Picture& p : pictures)
        if (!Write(out + "/" + p.file, zarHost::EncodePngRgba(p.atlas))) return 1;
    for (const Description& d : descriptions) {
        const std::string text = DescriptionText(d);
        if (!Write(out + "/" + d.shader + ".shader", std::vector<uint8_t>(text.begin(), text.end()))) return 1;
    }
    return 0;
}
