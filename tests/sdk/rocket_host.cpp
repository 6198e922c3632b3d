// The rocket launcher built out of tree from the installed package, loaded
// the way an engine loads any weapon: dlopen and zarQHost.h, nothing else.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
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

} // namespace
