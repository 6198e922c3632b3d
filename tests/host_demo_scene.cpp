// host_demo_scene.cpp - the demo scene's counters checked against what the
// engine recorded independently: particles fired and smoke made against the
// random draws they cost, hits against damage messages and stopped queries,
// streams created against streams ended, and the rules that make a counter
// unavailable.
#include <gtest/gtest.h>

#include <string>

#include "scene/load_weapon.h"
#include "scene/locations.h"
#include "scene/scene.h"
#include "engine_fixture.h"
#include <zarq/host/zarQSettingsLoader.h>

namespace {

// Random draws of one emission with a spread (tilt, roll, distance, speed,
// life, size, spin, sign, angle, shader) and of one turn to smoke (speed,
// life, size, spin, sign, angle): the flamer's fixed draw order.
constexpr uint64_t kDrawsPerEmission = 10;
constexpr uint64_t kDrawsPerSmoke = 6;

const char* const kBase =
    "// *** Module autosave ***\n"
    "module = weapons\n"
    "shader1 = flame1\n"
    "shader2 = flame2\n"
    "frozen_shader = frozen\n"
    "flame_sound = flamer_loop\n"
    "velocity = 450\n"
    "viscosity = 0.3\n"
    "spread = 5\n"
    "count = 4\n"
    "duration = 700\n"
    "smoke_duration = 300\n"
    "prestep_time = 0\n"
    "damage = 7\n";

class DemoSceneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        zarHost::Reset(77);
        std::string error;
        ASSERT_TRUE(zarScene::LoadWeapon(WP_FLAMER_SO, zarScene::WeaponSettings(), &weapon_, &error)) << error;
        cls_ = weapon_.cls;
    }
    void TearDown() override {
        if (cls_ != nullptr) {
            scene_.Finish();
            weapon_.Unload();
            cls_ = nullptr;
        }
        zarHost::DestroyAllEntities();
        EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        EngineTest::TearDown();
    }

    void Load(const std::string& extra, bool with_smoke = true) {
        std::string error;
        const std::string text = std::string(kBase) + (with_smoke ? "smoke_shader = smoke\n" : "") + extra;
        const zarScene::CurrentCatalog current(&weapon_.catalog);
        ASSERT_TRUE(zarLoadSettingsText(cls_, "test", text, zarScene::CatalogTextCapacity, &error)) << error;
    }
    void Run(int32_t frames, int32_t fire_frames) {
        zarScene::SceneConfig config;
        config.frames = frames;
        config.fire_frames = fire_frames;
        std::string error;
        ASSERT_TRUE(scene_.Begin(cls_, config, &error)) << error;
        draws_before_ = zarHost::RandomDraws();
        while (!scene_.Done()) scene_.Step();
    }
    uint64_t DrawsDuringRun() const { return zarHost::RandomDraws() - draws_before_; }

    zarScene::LoadedWeapon weapon_;
    zarWeaponClass* cls_ = nullptr;
    zarScene::Scene scene_;
    uint64_t draws_before_ = 0;
};

TEST_F(DemoSceneTest, FiredAndSmokeCountsAgreeWithTheRandomDrawsTheyCost) {
    Load("");
    Run(200, 90);
    ASSERT_TRUE(scene_.SmokeCountable());
    // A pool large enough for every shot: each of the 90 Fire calls emitted 4.
    EXPECT_EQ(scene_.ParticlesFired(), 90u * 4u);
    EXPECT_GT(scene_.SmokeMade(), 0u);
    EXPECT_EQ(DrawsDuringRun(), kDrawsPerEmission * scene_.ParticlesFired() + kDrawsPerSmoke * scene_.SmokeMade());
    // The stream burnt out by itself within the run and nothing is left.
    EXPECT_EQ(scene_.Last().live_particles, 0u);
    EXPECT_EQ(scene_.StreamsCreated(), 1u);
    EXPECT_EQ(scene_.StreamsEnded(), 1u);
    EXPECT_GT(scene_.PeakParticles(), 0u);
    EXPECT_LE(scene_.PeakParticles(), scene_.ParticlesFired());
}

TEST_F(DemoSceneTest, AShortPoolFiresOnlyWhatItHolds) {
    Load("max_particles = 25\n");
    Run(120, 60);
    // Every emission the pool refused was reported on the console; fired counts only the others.
    size_t refused = 0;
    for (const zarHost::ConsoleLine& line : zarHost::ConsoleLines()) refused += line.text == "failed to allocate particle";
    EXPECT_GT(refused, 0u);
    EXPECT_LT(scene_.ParticlesFired(), 60u * 4u);
    EXPECT_GE(scene_.ParticlesFired(), 25u);
    EXPECT_LE(scene_.PeakParticles(), 25u);
    EXPECT_EQ(DrawsDuringRun(), kDrawsPerEmission * scene_.ParticlesFired() + kDrawsPerSmoke * scene_.SmokeMade());
}

TEST_F(DemoSceneTest, HitsAreDamageMessagesAndEachStoppedAQuery) {
    Load("");
    Run(200, 120);
    scene_.Finish();
    uint64_t messages = 0;
    for (const zarScene::Target& t : scene_.Targets()) {
        messages += t.damage_messages;
        if (t.type == ZARQTYPE_BURNABLE_A || t.type == ZARQTYPE_BURNABLE_B) {
            // One message per leading particle that struck it, each its damage of 7.
            EXPECT_EQ(t.stopped, t.damage_messages) << t.name;
            EXPECT_EQ(t.damage, 7 * static_cast<int64_t>(t.damage_messages)) << t.name;
        } else {
            EXPECT_EQ(t.damage_messages, 0u) << t.name;
            EXPECT_GT(t.stopped, 0u) << t.name << " is in the sweep";
        }
    }
    EXPECT_GT(messages, 0u);
    EXPECT_EQ(scene_.Last().hits, messages);
}

TEST_F(DemoSceneTest, ShadersTakeTheirOwnPictureOrTheirRolesAndSayWhenThereIsNone) {
    Load("shader3 = blaze\n", false);
    std::string error;
    const zarScene::CurrentCatalog current(&weapon_.catalog);
    ASSERT_TRUE(zarLoadSettingsText(cls_, "test", "// *** Module autosave ***\nmodule = weapons\nsmoke_shader = soot\n",
                                    zarScene::CatalogTextCapacity, &error))
        << error;
    zarScene::SceneConfig config;
    config.frames = 1;
    ASSERT_TRUE(scene_.Begin(cls_, config, &error)) << error;
    const std::string folder = zarScene::DefaultShaderFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(zarHost::ShaderLook("flame1"), folder + "/flame1.shader");
    EXPECT_EQ(zarHost::ShaderLook("blaze"), folder + "/flame1.shader"); // no blaze.shader: a flame's
    EXPECT_EQ(zarHost::ShaderLook("soot"), folder + "/smoke.shader");
    EXPECT_EQ(zarHost::ShaderLook("frozen"), folder + "/frozen.shader");
    EXPECT_TRUE(scene_.LookWarnings().empty());
    // The description's tint is the shader's.
    zarHost::ShaderDescription smoke;
    ASSERT_TRUE(zarHost::ReadShaderDescription(folder + "/smoke.shader", &smoke, &error)) << error;
    zarQShader* soot = nullptr;
    zarQShader_CreateShader("soot", 0, DEFAULT_TYPE, &soot, 0);
    ASSERT_NE(soot, nullptr);
    EXPECT_EQ(zarHost::ShaderTint(soot), smoke.tint);
    zarQShader_DestroyShader(&soot);
    scene_.Finish();

    // A folder without pictures: every shader is drawn plain, and each says so.
    zarHost::ClearRenderSettings();
    zarScene::Scene bare;
    config.shader_folder = "/nonexistent-shader-folder";
    ASSERT_TRUE(bare.Begin(cls_, config, &error)) << error;
    ASSERT_EQ(bare.LookWarnings().size(), 5u); // flame1, flame2, blaze, soot, frozen
    EXPECT_NE(bare.LookWarnings()[0].find("\"flame1\" is drawn as plain discs: "
                                          "/nonexistent-shader-folder/flame1.shader: No such file"),
              std::string::npos)
        << bare.LookWarnings()[0];
    EXPECT_EQ(zarHost::ShaderLook("blaze"), "");
    bare.Finish();
    zarHost::ClearRenderSettings();
}

TEST_F(DemoSceneTest, ReleaseEndsAStreamStillBurning) {
    Load("");
    Run(30, 30);
    EXPECT_GT(scene_.Last().live_particles, 0u);
    scene_.Finish();
    EXPECT_EQ(scene_.StreamsLeftAtFinish(), 1u);
    EXPECT_EQ(scene_.StreamsEndedByRelease(), 1u);
    EXPECT_EQ(scene_.StreamsEnded(), 0u);
    EXPECT_TRUE(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).empty());
    EXPECT_EQ(zarHost::LiveLightCount(), 0u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
}

// Smoke that appears at full strength, or never turns, leaves no first-frame
// mark; the scene says so instead of guessing.
struct UncountableSmoke {
    const char* name;
    const char* settings;
    bool with_smoke_shader;
};

class DemoSceneSmoke : public DemoSceneTest, public ::testing::WithParamInterface<UncountableSmoke> {};

TEST_P(DemoSceneSmoke, IsNotCounted) {
    Load(GetParam().settings, GetParam().with_smoke_shader);
    Run(80, 40);
    EXPECT_FALSE(scene_.SmokeCountable());
    EXPECT_EQ(scene_.SmokeMade(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, DemoSceneSmoke,
                         ::testing::Values(UncountableSmoke{"no_fade_in", "smoke_grow = 0\n", true},
                                           UncountableSmoke{"no_turn", "smoke_ang_speed = 0\n", true},
                                           UncountableSmoke{"too_faint", "smoke_color = 2 80 80 80\n", true},
                                           UncountableSmoke{"no_shader", "", false}),
                         [](const ::testing::TestParamInfo<UncountableSmoke>& test) { return test.param.name; });

TEST_F(DemoSceneTest, ACapacityForEveryTextRecordAndNoneForOthers) {
    // The sizes come from the description file the build wrote beside the plug-in.
    ASSERT_TRUE(weapon_.catalog.FromFile());
    const zarScene::CurrentCatalog current(&weapon_.catalog);
    uint32_t texts = 0;
    for (int32_t i = 0; i < cls_->param_count; ++i) {
        const zarParam* p = cls_->GetParam(i);
        ASSERT_NE(p, nullptr);
        const uint32_t capacity = zarScene::CatalogTextCapacity(p);
        if (p->kind == PARAM_STRING) {
            ++texts;
            EXPECT_EQ(capacity, std::string(p->name) == "flame_sound" ? 64u : 32u) << p->name;
        } else {
            EXPECT_EQ(capacity, 0u) << p->name;
        }
    }
    EXPECT_EQ(texts, 7u);
}

} // namespace
