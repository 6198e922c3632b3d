// The rocket launcher built out of tree from the installed package, loaded
// the way an engine loads any weapon: dlopen and zarQHost.h, nothing else.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "read_file.h"
#include <zarq/zarQHost.h>

namespace {

// Takes the rocket plug-in through a whole life in each test: SetUp loads it, makes its class and
// takes a reference, the test fires and steps frames, and TearDown releases, deletes and unloads.
// FireAndFly leaves explosions and messages recorded in zarHost, which the tests read back, while
// Int supplies the weapon's current parameters so that the expected damage follows them. The
// class's code lives in the plug-in, so the object has to be deleted before UnloadPlugin.
class RocketHostTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        plugin = zarHost::LoadPlugin(WP_ROCKET_SO);
        ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
        zarObjClass* const made = zarHost::CreatePluginClass(plugin);
        ASSERT_NE(made, nullptr) << plugin.error;
        // The static_cast below checks nothing itself, so the object must first say that it is a
        // weapon. rocket stays null until then, which tells TearDown that SetUp stopped early.
        ASSERT_EQ(made->Identify("weapon"), 1);
        rocket = static_cast<zarWeaponClass*>(made);
        rocket->Setup("rocket", "rocket.txt", "weapons", nullptr);
        rocket->Create();
        rocket->AddRef();
    }
    void TearDown() override {
        if (rocket != nullptr) {
            zarHost::DestroyAllEntities();
            rocket->Release();
            delete rocket;
            EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        }
        zarHost::UnloadPlugin(plugin);
        EngineTest::TearDown();
    }
    // Fires from the origin along +z and runs frames until the rocket is gone.
    void FireAndFly(float scale) {
        float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        zarQEntityRef* const shot = rocket->Fire(muzzle, kOwner, scale);
        ASSERT_NE(shot, nullptr);
        // The limit of 1000 frames turns a rocket that never ends into a test failure instead of a
        // hang.
        for (int frame = 0; frame < 1000 && zarHost::IsAlive(shot); ++frame) zarHost::RunFrame();
        ASSERT_FALSE(zarHost::IsAlive(shot)) << "the rocket never exploded";
    }
    // The damage messages an entity received, in order.
    static std::vector<zarHost::ReceivedMessage> DamageTo(const zarQEntityRef* entity) {
        std::vector<zarHost::ReceivedMessage> damage;
        for (const auto& m : zarHost::MessagesTo(entity))
            if (m.message == ZARQMSG_DAMAGE) damage.push_back(m);
        return damage;
    }
    // The name must belong to an integer parameter; a missing name or another kind is not caught
    // here.
    int32_t Int(const char* name) { return *static_cast<int32_t*>(rocket->GetParam(name)->value); }

    static constexpr uint32_t kOwner = 7;
    zarHost::Plugin plugin{};
    zarWeaponClass* rocket = nullptr;
};

TEST_F(RocketHostTest, RegistersItsOwnParametersBesideTheWeaponBase) {
    struct Expected {
        const char* name;
        int32_t kind;
    };
    const Expected expected[] = {{"fuse_time", PARAM_INT},   {"gravity", PARAM_FLOAT}, {"rocket_size", PARAM_FLOAT},
                                 {"damage", PARAM_INT},      {"splash_radius", PARAM_INT},
                                 {"velocity", PARAM_FLOAT}};
    for (const Expected& e : expected) {
        const zarParam* const param = rocket->GetParam(e.name);
        ASSERT_NE(param, nullptr) << e.name;
        EXPECT_EQ(param->kind, e.kind) << e.name;
    }
    EXPECT_EQ(rocket->GetParam(int32_t{13}), nullptr); // ten of the base and three of its own
    EXPECT_NE(rocket->GetParam(int32_t{12}), nullptr);
}

// docs/parameters.md lists the rocket's records in list order with their
// kinds and default value texts, and nothing else.
TEST_F(RocketHostTest, ParameterReferenceListsEveryRecordWithItsDefault) {
    const std::string doc = zarTest::ReadFile(ZAR_PARAM_DOCS_PATH);
    const size_t section = doc.find("\n# Rocket parameters\n");
    ASSERT_NE(section, std::string::npos) << ZAR_PARAM_DOCS_PATH << " has no rocket section";
    std::vector<std::string> rows;
    std::istringstream lines(doc.substr(section));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# ", 0) == 0 && !rows.empty()) break; // the next class
        if (line.rfind("| ", 0) == 0 && line.rfind("| # ", 0) != 0) rows.push_back(line);
    }
    // A new class, before Create sorts its list: registration order.
    zarObjClass* const fresh = zarHost::CreatePluginClass(plugin);
    ASSERT_NE(fresh, nullptr) << plugin.error;
    int32_t count = 0;
    while (fresh->GetParam(count) != nullptr) ++count;
    EXPECT_EQ(rows.size(), static_cast<size_t>(count));
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < rows.size(); ++i) {
        const zarParam* const param = fresh->GetParam(i);
        // The value text as Save writes it; the framework's own formatter stays inside the plug-in.
        char value[64] = "?";
        const char* kind = "other";
        if (param->kind == PARAM_INT) {
            kind = "int";
            std::snprintf(value, sizeof value, "%d", *static_cast<const int32_t*>(param->value));
        } else if (param->kind == PARAM_FLOAT) {
            kind = "float";
            std::snprintf(value, sizeof value, "%.5f", static_cast<double>(*static_cast<const float*>(param->value)));
        }
        const std::string expected =
            "| " + std::to_string(i + 1) + " | `" + param->name + "` | " + kind + " | `" + value + "` | ";
        EXPECT_EQ(rows[static_cast<size_t>(i)].rfind(expected, 0), 0u) << rows[static_cast<size_t>(i)] << "\nexpected " << expected;
    }
    delete fresh;
}

TEST_F(RocketHostTest, ImpactSplashesTheBurnableEntityBesideIt) {
    zarHost::AddWorldBox({-50, -50, 100}, {50, 50, 110});
    // Beside the flight path: box x 15..25, so 15 units from the impact at x = 0.
    zarQEntityRef* const target = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {20, 0, 95}, {5, 5, 5});
    FireAndFly(2.0f);

    ASSERT_EQ(zarHost::Explosions().size(), 1u);
    const zarHost::ExplodeCall& blast = zarHost::Explosions()[0];
    EXPECT_FLOAT_EQ(blast.point.z, 100.0f);
    EXPECT_EQ(blast.owner, kOwner);
    EXPECT_EQ(blast.damage, Int("damage") * 2);

    const auto received = DamageTo(target);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].has_damage);
    EXPECT_EQ(received[0].param2, kOwner);
    EXPECT_EQ(received[0].damage.flags & ZARQDMG_SPLASH, ZARQDMG_SPLASH);
    const float radius = static_cast<float>(Int("splash_radius"));
    const float falloff = 1.0f - 15.0f / radius;
    // The scale is applied before the cast drops the fraction. With a splash damage of 25 and a
    // radius of 60, falloff is 0.75 and the result is 37 (from 37.5); truncating before doubling
    // would give 36.
    EXPECT_EQ(received[0].damage.damage, static_cast<int32_t>(static_cast<float>(Int("splash_damage")) * falloff * 2.0f));
    // Guards the comparison above: a splash radius of 15 would make falloff zero, and both sides
    // could agree on no damage.
    EXPECT_GT(received[0].damage.damage, 0);
}

TEST_F(RocketHostTest, FuseEndsARocketThatHitsNothing) {
    *static_cast<int32_t*>(rocket->GetParam("fuse_time")->value) = 160;
    zarQEntityRef* const bystander = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {0, 500, 0}, {5, 5, 5});
    FireAndFly(1.0f);
    ASSERT_EQ(zarHost::Explosions().size(), 1u);
    EXPECT_EQ(zarHost::Explosions()[0].surface, nullptr);
    EXPECT_TRUE(DamageTo(bystander).empty()); // far beyond the splash
    EXPECT_EQ(zarHost::FrameCount(), 10u);               // 160 ticks at 16 per frame
}

// The build described every record of the class beside the plug-in, each
// with the kind the record has.
TEST_F(RocketHostTest, ItsDescriptionFileListsEveryRecordWithItsKind) {
    std::string path = WP_ROCKET_SO;
    path.replace(path.size() - 3, 3, ".params.json");
    std::string text;
    ASSERT_TRUE(zarTest::ReadFile(path, &text)) << path;
    int32_t listed = 0;
    for (size_t at = text.find("{\"name\": "); at != std::string::npos; at = text.find("{\"name\": ", at + 1)) ++listed;
    EXPECT_EQ(listed, rocket->param_count);
    for (int32_t i = 0; i < rocket->param_count; ++i) {
        const zarParam* const p = rocket->GetParam(i);
        const char* const kind = p->kind == PARAM_INT ? "int" : p->kind == PARAM_FLOAT ? "float" : "other";
        const std::string entry = std::string("{\"name\": \"") + p->name + "\", \"kind\": \"" + kind + "\"";
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
    EXPECT_NE(text.find("\"name\": \"fuse_time\", \"kind\": \"int\", \"group\": \"weapon\""), std::string::npos);
}

} // namespace
