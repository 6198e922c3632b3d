// host_any_weapon.cpp - the tools with a weapon other than the flamer: the
// rocket of examples/wpRocket, built against the installed package, through
// flamer-demo and the tuner's requests; and the warning a host gives when a
// class names a shader the engine does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_demo_run.h"
#include "scene/load_weapon.h"
#include "scene/scene.h"
#include "tune/server.h"
#include "tune/sim.h"
#include "tune_fixture.h"
#include <zarq/host/zarEngineHost.h>

namespace {

using json = nlohmann::json;

std::string Scratch() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = std::string(ZAR_TEST_SCRATCH) + "/any_weapon_" + info->name();
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// ---- flamer-demo with the rocket ------------------------------------------------------------

struct DemoCase {
    const char* name;
    bool copy_alone;           // the plug-in copied where no rocket.txt lies beside it
    const char* settings_line; // shown in the report
    const char* changed;       // one of the values that differ from the defaults, or null
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

class DemoWithTheRocket : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoWithTheRocket, FiresReportsShotsNotParticlesAndBalances) {
    const DemoCase& c = GetParam();
    const std::string dir = Scratch();
    std::string plugin = WP_ROCKET_SO;
    if (c.copy_alone) {
        plugin = dir + "/wp_rocket.so";
        WriteFile(plugin, zarTest::ReadFile(WP_ROCKET_SO));
    }
    const zarTest::ProgramResult r =
        zarTest::RunProgram(FLAMER_DEMO, {"--plugin", plugin, "--out", dir + "/out", "--frames", "120", "--no-video"}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Has(r.out, c.settings_line)) << r.out;
    if (c.changed != nullptr) {
        EXPECT_TRUE(Has(r.out, c.changed)) << r.out;
    }
    // A rocket has no stream record: shots are counted, particles and smoke are not shown.
    EXPECT_TRUE(Has(r.out, "shots fired:            72 (entities Fire returned)")) << r.out;
    EXPECT_FALSE(Has(r.out, "particles")) << r.out;
    EXPECT_FALSE(Has(r.out, "smoke")) << r.out;
    EXPECT_TRUE(Has(r.out, "fired entities:         72 created")) << r.out;
    EXPECT_FALSE(Has(r.out, "hits:                   0 damage messages")) << r.out;
    EXPECT_TRUE(Has(r.out, "at exit: tracker 0 blocks, lights 0, sound streams 0, stream entities 0")) << r.out;
    EXPECT_EQ(LastLine(r.out), "balanced");
    const std::string report = zarTest::ReadFile(dir + "/out/report.txt");
    EXPECT_EQ(LastLine(report), "balanced");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DemoWithTheRocket,
    ::testing::Values(DemoCase{"shipped_beside", false, "settings: rocket.txt, 4 of 13 values differ",
                               "fuse_time            2400"},
                      DemoCase{"defaults", true, "settings: none, the class defaults, 0 of 13 values differ", nullptr}),
    [](const ::testing::TestParamInfo<DemoCase>& test) { return test.param.name; });

TEST(DemoWithTheRocketSettings, AFlamerParameterIsRefusedWithItsLine) {
    const std::string dir = Scratch();
    WriteFile(dir + "/flamer-like.txt", "// *** Module autosave ***\nmodule = weapons\nang_speed = 1\n");
    const zarTest::ProgramResult r = zarTest::RunProgram(
        FLAMER_DEMO, {"--plugin", WP_ROCKET_SO, "--settings", dir + "/flamer-like.txt", "--out", dir + "/out"}, dir);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(Has(r.err, "flamer-like.txt:3: unknown parameter \"ang_speed\"")) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- the tuner with the rocket ------------------------------------------------------------------

TEST(TunerWithTheRocket, ListsItsParametersInTheGroupsOfItsDescription) {
    const std::string dir = Scratch();
    zarTune::SimOptions options;
    options.plugin_path = WP_ROCKET_SO;
    options.settings_path = dir + "/rocket.txt";
    options.start_settings_path = WP_ROCKET_SETTINGS;
    options.width = 160;
    options.height = 90;
    options.seed = 3;
    options.run_frames = 200;
    options.command_wait_ms = 5000;
    zarTune::TuneSim sim;
    std::string error;
    ASSERT_TRUE(sim.Open(options, &error)) << error;
    EXPECT_TRUE(sim.Catalog().FromFile());
    sim.Start();
    std::unique_ptr<zarTune::TuneService> service(new zarTune::TuneService(sim, tuneTest::LocalConfig()));
    zarTune::Request request = tuneTest::MakeRequest("GET", "/api/params");
    const zarTune::Response r = service->Handle(request);
    ASSERT_EQ(r.status, 200) << r.body;
    const json list = json::parse(r.body);
    const std::vector<std::string> groups = list["groups"].get<std::vector<std::string>>();
    std::set<std::string> names;
    for (const json& p : list["params"]) {
        const std::string name = p["name"].get<std::string>();
        names.insert(name);
        EXPECT_NE(std::find(groups.begin(), groups.end(), p["group"].get<std::string>()), groups.end()) << p.dump();
        if (name == "fuse_time") {
            EXPECT_EQ(p["group"], "weapon");
            EXPECT_EQ(p["value"], "2400"); // from the rocket's shipped settings
            EXPECT_EQ(p["default"], "3000");
        }
        if (name == "gravity") {
            EXPECT_EQ(p["group"], "motion");
        }
    }
    // The weapon base's ten and the rocket's three; nothing of the flamer.
    EXPECT_EQ(names.size(), 13u);
    EXPECT_EQ(names.count("fuse_time"), 1u);
    EXPECT_EQ(names.count("max_particles"), 0u);
    // Particles are the flamer's: the rocket's statistics have none.
    request.path = "/api/stats";
    const zarTune::Response stats = service->Handle(request);
    ASSERT_EQ(stats.status, 200) << stats.body;
    EXPECT_TRUE(json::parse(stats.body)["particles"].is_null()) << stats.body;
    service.reset();
    sim.Stop();
}

// ---- shaders the engine does not know -----------------------------------------------------------

struct ShaderCase {
    const char* name;
    std::vector<const char*> registered; // the engine's shader library
    std::vector<std::string> warnings;
};

void PrintTo(const ShaderCase& c, std::ostream* os) { *os << c.name; }

class UnknownShaders : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(UnknownShaders, EachNameTheEngineLacksIsNamedWithItsRecord) {
    const ShaderCase& c = GetParam();
    zarHost::Reset(5);
    const std::string text = "// *** Module autosave ***\nmodule = weapons\nshader1 = flame_a\nshader2 = flame_b\n"
                             "smoke_shader = smoke\n";
    zarScene::WeaponSettings settings;
    settings.file = "test";
    settings.text = &text;
    zarScene::LoadedWeapon weapon;
    std::string error;
    ASSERT_TRUE(zarScene::LoadWeapon(WP_FLAMER_SO, settings, &weapon, &error)) << error;
    for (const char* name : c.registered) zarHost::RegisterShader(name);
    const size_t first = zarHost::ShaderEvents().size();
    weapon.cls->AddRef(); // the first reference loads the shaders
    EXPECT_EQ(zarScene::UnknownShaderWarnings(weapon.cls, first), c.warnings);
    weapon.cls->Release();
    weapon.Unload();
    zarHost::DestroyAllEntities();
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, UnknownShaders,
    ::testing::Values(ShaderCase{"all_known", {"flame_a", "flame_b", "smoke"}, {}},
                      ShaderCase{"one_flame_missing",
                                 {"flame_a", "smoke"},
                                 {"shader2 names \"flame_b\", a shader the engine does not know: nothing is drawn "
                                  "with it"}},
                      ShaderCase{"none_known",
                                 {},
                                 {"shader1 names \"flame_a\", a shader the engine does not know: nothing is drawn "
                                  "with it",
                                  "shader2 names \"flame_b\", a shader the engine does not know: nothing is drawn "
                                  "with it",
                                  "smoke_shader names \"smoke\", a shader the engine does not know: nothing is drawn "
                                  "with it"}}),
    [](const ::testing::TestParamInfo<ShaderCase>& test) { return test.param.name; });

} // namespace
