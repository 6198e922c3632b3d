// host_demo_look.cpp - the demo's look measured on its own pictures: the
// scene of flamer-demo with the shipped settings and seed, drawn in process at
// the frames each measure needs. A dense jet without beads, smoke that outlives
// the flame, no white blow-out in dense flame, targets that keep burning after
// the stream has gone, and a fireproof block that never burns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/load_weapon.h"
#include "scene/scene.h"
#include "engine_fixture.h"
#include <zarq/host/zarQSettingsLoader.h>
#include <zarq/host/zarRenderer.h>

namespace {

// ---- what a pixel is -------------------------------------------------------------

struct Rgb {
    int r, g, b;
};

Rgb At(const zarHost::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.rgb.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    return {p[0], p[1], p[2]};
}

// Flame-coloured and bright (the measure the integration's tests use too).
bool Warm(Rgb p) { return p.r > 170 && p.r > p.g && p.b < 140; }
// White to the eye: every channel within 5 levels of the top (the old renderer's blow-out
// reached 255 in few pixels but flattened whole discs to 250 and above).
bool PureWhite(Rgb p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; }
// Grey rather than coloured: smoke, floor, walls.
bool LowSaturation(Rgb p) {
    const int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
    return hi - lo <= hi / 4 + 4;
}
bool Differs(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6; }
float Brightness(Rgb p) {
    return (0.299f * static_cast<float>(p.r) + 0.587f * static_cast<float>(p.g) + 0.114f * static_cast<float>(p.b)) /
           255.0f;
}

double WarmShare(const zarHost::Image& image) {
    size_t warm = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) warm += Warm(At(image, x, y));
    return static_cast<double>(warm) / (static_cast<double>(image.width) * image.height);
}

// Mean absolute difference of two pictures, in levels of 255, over every byte.
double MeanChange(const zarHost::Image& a, const zarHost::Image& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / static_cast<double>(a.rgb.size());
}

// With ZAR_LOOK_DUMP naming a folder, the measured pictures are written there to be looked at.
void Dump(const std::string& name, const zarHost::Image& image) {
    const char* const folder = std::getenv("ZAR_LOOK_DUMP");
    if (folder != nullptr && folder[0] != '\0') zarHost::WritePng(std::string(folder) + "/" + name + ".png", image);
}

// ---- where things are on the picture ---------------------------------------------

struct Vec3 {
    float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Unit(Vec3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
Vec3 V(D3DXVECTOR3 v) { return {v.x, v.y, v.z}; }

// The scene camera's pinhole projection, as the renderer makes it.
struct Projection {
    Vec3 eye, forward, right, up;
    float tan_half, aspect, width, height;

    Projection(const zarHost::Camera& c, uint32_t w, uint32_t h) {
        eye = V(c.eye);
        forward = Unit(V(c.target) - eye);
        right = Unit(Cross(V(c.up), forward));
        up = Cross(forward, right);
        tan_half = std::tan(c.fov_degrees * 0.5f * 3.14159265f / 180.0f);
        width = static_cast<float>(w);
        height = static_cast<float>(h);
        aspect = width / height;
    }
    void Project(Vec3 p, float* x, float* y) const {
        const Vec3 rel = p - eye;
        const float z = Dot(rel, forward);
        *x = (Dot(rel, right) / (z * tan_half * aspect) + 1.0f) * width * 0.5f;
        *y = (1.0f - Dot(rel, up) / (z * tan_half)) * height * 0.5f;
    }
};

// ---- the demo's scene, run in process ----------------------------------------------

class DemoLook : public EngineTest {
protected:
    void TearDown() override {
        if (loaded_) {
            scene_.Finish();
            weapon_.Unload();
        }
        zarHost::DestroyAllEntities();
        zarHost::ClearRenderSettings();
        EngineTest::TearDown();
    }

    // The shipped settings with `extra` lines on top, seed 2024 as flamer-demo.
    void Begin(int32_t frames, const std::string& extra = std::string()) {
        zarHost::Reset(2024);
        zarScene::WeaponSettings settings;
        settings.file = ZAR_SHIPPED_SETTINGS;
        std::string error;
        ASSERT_TRUE(zarScene::LoadWeapon(WP_FLAMER_SO, settings, &weapon_, &error)) << error;
        loaded_ = true;
        if (!extra.empty()) {
            const zarScene::CurrentCatalog current(&weapon_.catalog);
            ASSERT_TRUE(zarLoadSettingsText(weapon_.cls, "extra", "// *** Module autosave ***\nmodule = weapons\n" + extra,
                                            zarScene::CatalogTextCapacity, &error))
                << error;
        }
        zarScene::SceneConfig config;
        config.frames = frames;
        ASSERT_TRUE(scene_.Begin(weapon_.cls, config, &error)) << error;
        ASSERT_TRUE(scene_.LookWarnings().empty()) << scene_.LookWarnings()[0];
    }
    // Steps until frame `frame` has run (0-based).
    void RunTo(int32_t frame) {
        while (scene_.FramesRun() <= frame && !scene_.Done()) scene_.Step();
    }
    bool StreamsGone() const { return scene_.StreamsCreated() > 0 && scene_.StreamsEnded() == scene_.StreamsCreated(); }
    // Whether the last frame's draw list holds any of the flamer's sprites but smoke.
    bool StreamDrawsFlame() const {
        const zarParam* smoke = weapon_.cls->GetParam("smoke_shader");
        const std::string smoke_shader = smoke != nullptr ? static_cast<const char*>(smoke->value) : "";
        for (const zarHost::SpriteDraw& d : zarHost::DrawList())
            if (d.shader_name != smoke_shader) return true;
        return false;
    }

    zarScene::LoadedWeapon weapon_;
    zarScene::Scene scene_;
    bool loaded_ = false;
};

// Brightness along the jet's centre line, from the first warm sample to the last, one sample a
// pixel; each the brightest of the line and its neighbours a pixel either side.
std::vector<float> CentreLine(const zarHost::Image& image, const Projection& view, Vec3 nozzle, Vec3 dir) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    view.Project(nozzle, &x0, &y0);
    view.Project(nozzle + dir * 1.0f, &x1, &y1);
    const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / len, uy = dy / len;
    std::vector<float> line;
    std::vector<bool> warm;
    for (float s = 0.0f;; s += 1.0f) {
        const float x = x0 + ux * s, y = y0 + uy * s;
        if (x < 1 || y < 1 || x >= view.width - 1 || y >= view.height - 1) break;
        float best = 0.0f;
        bool any_warm = false;
        for (float k = -1.0f; k <= 1.0f; k += 1.0f) {
            const Rgb p = At(image, static_cast<uint32_t>(x - uy * k), static_cast<uint32_t>(y + ux * k));
            best = std::max(best, Brightness(p));
            any_warm = any_warm || Warm(p) || PureWhite(p);
        }
        line.push_back(best);
        warm.push_back(any_warm);
    }
    const auto first = std::find(warm.begin(), warm.end(), true);
    const auto last = std::find(warm.rbegin(), warm.rend(), true);
    if (first == warm.end()) return {};
    return std::vector<float>(line.begin() + (first - warm.begin()), line.begin() + (warm.rend() - last));
}

// Mid-fire, the first half of the jet stays dense: never below 60 % of the brightest it has been.
TEST_F(DemoLook, TheJetIsDenseFromTheMuzzle) {
    Begin(260);
    RunTo(scene_.FireFrames() - 1); // the demo's picture: the last frame with the trigger held
    const zarHost::Image image = scene_.Draw(1280, 720);
    Dump("jet", image);
    const Projection view(zarScene::SceneCamera(), 1280, 720);
    const std::vector<float> line = CentreLine(image, view, V(scene_.MuzzlePos()), V(scene_.MuzzleDir()));
    ASSERT_GT(line.size(), 200u) << "the jet crosses a good part of the picture";
    float peak = 0.0f, worst = 1.0f;
    size_t worst_at = 0;
    for (size_t i = 0; i < line.size() / 2; ++i) {
        peak = std::max(peak, line[i]);
        if (line[i] / peak < worst) {
            worst = line[i] / peak;
            worst_at = i;
        }
    }
    std::printf("jet: %zu px long, first half at least %.2f of its running maximum (at %zu px)\n", line.size(), worst,
                worst_at);
    EXPECT_GE(worst, 0.6f) << "at " << worst_at << " px of " << line.size();
}

// Fifteen particles a shot: the densest flame stays coloured, at most 1 % of it pure white.
TEST_F(DemoLook, DenseFlameDoesNotBlowOutToWhite) {
    constexpr uint32_t kW = 640, kH = 360;
    Begin(260, "count = 15\n");
    RunTo(scene_.FireFrames() - 1);
    const zarHost::Image image = scene_.Draw(kW, kH);
    Dump("dense", image);
    size_t white = 0, flame = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const Rgb p = At(image, x, y);
            white += PureWhite(p);
            flame += PureWhite(p) || Warm(p);
        }
    std::printf("dense flame: %zu flame pixels, %zu pure white (%.2f %%)\n", flame, white, 100.0 * static_cast<double>(white) / static_cast<double>(flame));
    ASSERT_GT(flame, 4000u) << "a dense flame";
    EXPECT_LE(static_cast<double>(white), 0.01 * static_cast<double>(flame));
}

// The demo's 700-frame run, drawn at 640x360 every frame from the release of the trigger on,
// shared by the checks of what remains after the flame: what each of them needs of it, kept as
// it runs.
struct LongRun {
    static constexpr uint32_t kW = 640, kH = 360;
    static constexpr int32_t kFrames = 700;
    std::string error;
    zarHost::Image first, last;
    int32_t release = 0;     // the first frame without the trigger
    int32_t last_flame = -1; // the last frame with the flamer's flame and at least 0.05 % warm pixels
    int32_t gone = -1;       // the first frame after the last stream ended
    // The frames 1, 7, ..., 55 after the last flame (so far), and every sixth from `gone` on.
    std::vector<zarHost::Image> after_flame, after_stream;
    std::vector<zarScene::Target> targets;
};

class DemoLongRun : public DemoLook {
protected:
    static const LongRun& Run() {
        static const LongRun run = [] {
            DemoLongRun host;
            LongRun r;
            host.RunInto(&r);
            host.TearDown();
            return r;
        }();
        return run;
    }

private:
    void TestBody() override {}
    void RunInto(LongRun* r) {
        EngineTest::SetUp();
        Begin(LongRun::kFrames);
        if (HasFatalFailure()) {
            r->error = "the run did not start";
            return;
        }
        RunTo(0);
        r->first = scene_.Draw(LongRun::kW, LongRun::kH);
        r->release = scene_.FireFrames();
        RunTo(r->release - 1);
        while (!scene_.Done()) {
            const int32_t frame = scene_.Step().frame;
            if (r->gone < 0 && StreamsGone()) r->gone = frame + 1;
            const bool burning_check = r->gone >= 0 && (frame + 1 - r->gone) % 6 == 0;
            if (frame == 560 && std::getenv("ZAR_LOOK_DUMP") != nullptr) Dump("burning-1280", scene_.Draw(1280, 720));
            if (frame % 20 == 0 && std::getenv("ZAR_LOOK_DUMP") != nullptr)
                Dump("long-" + std::to_string(frame), scene_.Draw(LongRun::kW, LongRun::kH));
            // The flamer's flame shows while its stream draws flame or frozen sprites (all but
            // smoke) and the picture is warm; a burning target's own flames come after it.
            zarHost::Image image = scene_.Draw(LongRun::kW, LongRun::kH);
            if (StreamDrawsFlame() && WarmShare(image) >= 0.0005) {
                r->last_flame = frame;
                r->after_flame.clear();
            } else if (r->last_flame >= 0 && frame - r->last_flame <= 60 && (frame - r->last_flame) % 6 == 1) {
                r->after_flame.push_back(image);
            }
            if (burning_check) r->after_stream.push_back(image);
            if (frame == LongRun::kFrames - 1) r->last = std::move(image);
        }
        scene_.Finish();
        r->targets = scene_.Targets();
    }
};

// For the second after the flamer's last visible flame, smoke (grey pixels that differ from the
// first frame and are back to it in the last) covers at least 0.5 % of the picture.
TEST_F(DemoLongRun, SmokeOutlivesTheFlame) {
    const LongRun& run = Run();
    ASSERT_TRUE(run.error.empty()) << run.error;
    ASSERT_GE(run.last_flame, run.release) << "flame after the release";
    ASSERT_EQ(run.after_flame.size(), 10u) << "the run goes on for a second after the flame";
    double least = 1.0, sum = 0.0;
    for (const zarHost::Image& f : run.after_flame) {
        size_t smoke = 0;
        for (uint32_t y = 0; y < LongRun::kH; ++y)
            for (uint32_t x = 0; x < LongRun::kW; ++x) {
                const Rgb p = At(f, x, y), was = At(run.first, x, y);
                smoke += LowSaturation(p) && Differs(p, was) && !Differs(At(run.last, x, y), was);
            }
        const double share = static_cast<double>(smoke) / (LongRun::kW * LongRun::kH);
        least = std::min(least, share);
        sum += share;
    }
    const double mean = sum / static_cast<double>(run.after_flame.size());
    Dump("after-flame-first", run.after_flame.front());
    Dump("after-flame-last", run.after_flame.back());
    Dump("long-first", run.first);
    Dump("long-last", run.last);
    std::printf("smoke: last flame at frame %d; over the next second %.2f %% of the picture on average, %.2f %% "
                "at least\n",
                run.last_flame, 100.0 * mean, 100.0 * least);
    EXPECT_GE(mean, 0.005);
}

// After the last stream has gone the hit targets still burn: the picture changes from one tenth
// of a second to the next; the fireproof block never shows a burn.
TEST_F(DemoLongRun, TargetsBurnOnAfterTheStreamAndTheStoneStaysClean) {
    const LongRun& run = Run();
    ASSERT_TRUE(run.error.empty()) << run.error;
    ASSERT_GE(run.gone, 0) << "the stream ends within the run";
    ASSERT_GE(run.after_stream.size(), 5u) << "half a second or more after the stream";
    double least = 1e9, sum = 0.0;
    for (size_t i = 1; i < run.after_stream.size(); ++i) {
        const double change = MeanChange(run.after_stream[i - 1], run.after_stream[i]);
        least = std::min(least, change);
        sum += change;
    }
    std::printf("burning: stream gone at frame %d; a tenth of a second changes the picture by %.2f of 255 on "
                "average, %.2f at least\n",
                run.gone, sum / static_cast<double>(run.after_stream.size() - 1), least);
    EXPECT_GE(least, 0.5);
    Dump("after-stream", run.after_stream.front());
    Dump("after-stream-2", run.after_stream[1]);
    Dump("after-stream-end", run.after_stream.back());

    // The stone block's face: the middle of its outline, in the last frame against the first.
    const zarScene::Target* stone = nullptr;
    for (const zarScene::Target& t : run.targets)
        if (t.name.find("fireproof") != std::string::npos) stone = &t;
    ASSERT_NE(stone, nullptr);
    const Projection view(zarScene::SceneCamera(), LongRun::kW, LongRun::kH);
    float lo_x = 1e9f, lo_y = 1e9f, hi_x = -1e9f, hi_y = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p = {stone->pos.x + ((corner & 1) ? stone->extent.x : -stone->extent.x),
                        stone->pos.y + ((corner & 2) ? stone->extent.y : -stone->extent.y),
                        stone->pos.z + ((corner & 4) ? stone->extent.z : -stone->extent.z)};
        float x = 0, y = 0;
        view.Project(p, &x, &y);
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    }
    const float cx = (lo_x + hi_x) / 2, cy = (lo_y + hi_y) / 2, hx = (hi_x - lo_x) / 4, hy = (hi_y - lo_y) / 4;
    size_t pixels = 0, burnt = 0;
    double shift = 0.0;
    for (uint32_t y = static_cast<uint32_t>(cy - hy); y < static_cast<uint32_t>(cy + hy); ++y)
        for (uint32_t x = static_cast<uint32_t>(cx - hx); x < static_cast<uint32_t>(cx + hx); ++x) {
            const Rgb now = At(run.last, x, y), was = At(run.first, x, y);
            ++pixels;
            burnt += Warm(now) || now.r + now.g + now.b + 30 < was.r + was.g + was.b;
            shift += std::abs(now.r - was.r) + std::abs(now.g - was.g) + std::abs(now.b - was.b);
        }
    std::printf("stone block: %zu pixels, %zu burnt or darkened, mean shift %.2f\n", pixels, burnt,
                shift / static_cast<double>(pixels));
    ASSERT_GT(pixels, 100u);
    EXPECT_EQ(burnt, 0u);
}

} // namespace
