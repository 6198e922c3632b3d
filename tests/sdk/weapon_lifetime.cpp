// Nothing outlives its class: every shipped weapon, loaded as a plug-in, is
// fired, stepped, released, deleted and unloaded, and the frames after that
// find no entity of it (whose procedure would be code that is gone), every
// tracked block returned and nothing of the engine's left behind.
#include <cstdio>
#include <string>

#include "engine_fixture.h"
#include <zarq/zarQHost.h>

namespace {

struct ShippedWeapon {
    const char* name;
    const char* path;
    const char* shader;       // a shader the engine must know before the class fires, or null
    const char* shader_param; // the string parameter to name it in, or null: the default names it
};

void PrintTo(const ShippedWeapon& weapon, std::ostream* out) { *out << weapon.name; }

class WeaponLifetimeTest : public EngineTest, public ::testing::WithParamInterface<ShippedWeapon> {
protected:
    void TearDown() override {
        zarHost::UnloadPlugin(plugin);
        EngineTest::TearDown();
    }
    zarHost::Plugin plugin{};
};

TEST_P(WeaponLifetimeTest, ReleaseDeleteUnloadLeavesNothingThatRuns) {
    const ShippedWeapon& shipped = GetParam();
    plugin = zarHost::LoadPlugin(shipped.path);
    ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
    zarObjClass* const made = zarHost::CreatePluginClass(plugin);
    ASSERT_NE(made, nullptr) << plugin.error;
    ASSERT_EQ(made->Identify("weapon"), 1);
    auto* weapon = static_cast<zarWeaponClass*>(made);
    weapon->Setup(shipped.name, "weapon.txt", "weapons", nullptr);
    weapon->Create();
    if (shipped.shader != nullptr) zarHost::RegisterShader(shipped.shader);
    if (shipped.shader_param != nullptr) {
        zarParam* const slot = weapon->GetParam(shipped.shader_param);
        ASSERT_NE(slot, nullptr);
        std::snprintf(static_cast<char*>(slot->value), 32, "%s", shipped.shader);
        weapon->ParamChanged(slot);
    }
    weapon->AddRef();

    // Two owners, each shot still in flight when the class goes.
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    zarQEntityRef* const first = weapon->Fire(muzzle, 7, 1.0f);
    zarQEntityRef* const second = weapon->Fire(muzzle, 8, 1.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (int frame = 0; frame < 3; ++frame) zarHost::RunFrame();
    ASSERT_TRUE(zarHost::IsAlive(first));
    ASSERT_TRUE(zarHost::IsAlive(second));
    // An entity of the host's own, of the same type word, is not the class's.
    zarQEntityRef* const bystander = zarHost::SpawnDataEntity(ZARQTYPE_WEAPON_CLIENT, 32, 0);

    weapon->Release();
    EXPECT_FALSE(zarHost::IsAlive(first));
    EXPECT_FALSE(zarHost::IsAlive(second));
    EXPECT_EQ(zarHost::DestroyMessagesTo(first), 1u);
    EXPECT_EQ(zarHost::DestroyMessagesTo(second), 1u);
    EXPECT_TRUE(zarHost::IsAlive(bystander));
    delete weapon;
    weapon = nullptr;
    // A live entity of the class would run unloaded code in the frames below.
    ASSERT_EQ(zarHost::LiveEntityCount(), 1u);
    zarHost::UnloadPlugin(plugin);

    for (int frame = 0; frame < 5; ++frame) zarHost::RunFrame();
    EXPECT_TRUE(zarHost::DrawList().empty());
    EXPECT_EQ(zarHost::LiveEntityCount(), 1u);
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
    EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
    EXPECT_EQ(zarHost::LiveLightCount(), 0u);
    EXPECT_EQ(zarHost::RegisteredSoundCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shipped, WeaponLifetimeTest,
                         ::testing::Values(ShippedWeapon{"flamer", WP_FLAMER_SO, "flame1", "shader1"},
                                           ShippedWeapon{"rocket", WP_ROCKET_SO, nullptr, nullptr},
                                           ShippedWeapon{"spark", WP_SPARK_SO, "spark", nullptr}),
                         [](const ::testing::TestParamInfo<ShippedWeapon>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
