// The freeze ray of examples/wpFreeze, built out of tree from the installed
// package: a weapon whose table declares its own group and members, and whose
// Fire keeps one beam entity per owner with a timer, sprites and a sound.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_fixture.h"
#include <zarq/zarQHost.h>

namespace {

class FreezeHostTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        plugin = zarHost::LoadPlugin(WP_FREEZE_SO);
        ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
        zarObjClass* const made = zarHost::CreatePluginClass(plugin);
        ASSERT_NE(made, nullptr) << plugin.error;
        ASSERT_EQ(made->Identify("weapon"), 1);
        freeze = static_cast<zarWeaponClass*>(made);
        freeze->Setup("freeze", "freeze.txt", "weapons", nullptr);
        freeze->Create();
    }
    void TearDown() override {
        if (freeze != nullptr) {
            while (freeze->GetRefCount() > 0) freeze->Release();
            delete freeze;
            EXPECT_TRUE(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).empty());
            EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
            EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
            EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        }
        zarHost::UnloadPlugin(plugin);
        EngineTest::TearDown();
    }
    template <typename T>
    T& Value(const char* name) {
        return *static_cast<T*>(freeze->GetParam(name)->value);
    }
    std::vector<zarHost::ReceivedMessage> DamageTo(zarQEntityRef* target) const {
        std::vector<zarHost::ReceivedMessage> hits;
        for (const auto& m : zarHost::MessagesTo(target))
            if (m.message == ZARQMSG_DAMAGE) hits.push_back(m);
        return hits;
    }

    static constexpr uint32_t kOwner = 7;
    // Fires along +x (row 2) from (0, 1, 0) (row 3).
    float muzzle[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1};
    zarHost::Plugin plugin{};
    zarWeaponClass* freeze = nullptr;
};

// The description file holds the weapon's own group and none of the flamer's,
// and says its defaults are the table's while the class sets its own.
TEST_F(FreezeHostTest, ItsDescriptionHoldsItsOwnGroupAndTheTablesDefaults) {
    std::ifstream in(WP_FREEZE_PARAMS_JSON);
    ASSERT_TRUE(in) << WP_FREEZE_PARAMS_JSON;
    const nlohmann::json file = nlohmann::json::parse(in);
    EXPECT_EQ(file["groups"], nlohmann::json({"weapon", "emission", "beam"}));
    EXPECT_EQ(file["defaults"], "table");
    for (const auto& p : file["params"]) {
        const std::string name = p["name"];
        if (name == "damage") {
            EXPECT_EQ(p["default"], 10); // the table's
        }
        if (name.rfind("beam_", 0) == 0) {
            EXPECT_EQ(p["group"], "beam") << name;
        }
    }
    EXPECT_EQ(Value<int32_t>("damage"), 3); // the class's own, after the table's
    EXPECT_FLOAT_EQ(Value<float>("beam_length"), 300.0f);
    ASSERT_NE(freeze->GetParam("beam_shader"), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(freeze->GetParam("beam_shader")->value)), "frost");
}

// A held trigger keeps one beam: the same entity each frame, one sound stream
// for its life, a freezing hit every freeze_interval ticks, sprites up to the
// target; after the last shot it lingers, then goes with its stream.
TEST_F(FreezeHostTest, OneBeamPerOwnerStrikesOnItsTimerAndEndsAfterItLingers) {
    zarHost::RegisterShader("frost");
    std::snprintf(static_cast<char*>(freeze->GetParam("beam_sound")->value), 64, "%s", "frost_loop");
    freeze->AddRef();
    zarQEntityRef* const crate = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {100, 1, 0}, {5, 5, 5});
    zarQEntityRef* beam = nullptr;
    for (int frame = 0; frame < 25; ++frame) { // 400 ticks held
        zarQEntityRef* const shot = freeze->Fire(muzzle, kOwner, 1.0f);
        ASSERT_NE(shot, nullptr);
        if (beam == nullptr) beam = shot;
        EXPECT_EQ(shot, beam) << "frame " << frame;
        zarHost::RunFrame();
    }
    EXPECT_EQ(zarHost::FireWeaponEvents().size(), 25u);
    EXPECT_EQ(zarHost::LiveStreamCount(), 1u);
    const auto hits = DamageTo(crate);
    ASSERT_EQ(hits.size(), 5u); // ticks 16, 112, 208, 304, 400: every 100, the rest carried over 16-tick frames
    EXPECT_EQ(hits[0].damage.damage, 3);
    EXPECT_FLOAT_EQ(hits[0].damage.point.x, 95.0f); // the crate's near face
    ASSERT_FALSE(zarHost::DrawList().empty());
    for (const auto& sprite : zarHost::DrawList()) {
        EXPECT_EQ(sprite.shader_name, "frost");
        EXPECT_LE(sprite.pos.x, 95.0f); // drawn up to where it strikes
    }
    for (int frame = 0; frame < 8; ++frame) zarHost::RunFrame(); // 144 ticks since the last shot, of 150
    EXPECT_TRUE(zarHost::IsAlive(beam));
    zarHost::RunFrame();
    EXPECT_FALSE(zarHost::IsAlive(beam));
    EXPECT_EQ(zarHost::LiveStreamCount(), 0u);
}

TEST_F(FreezeHostTest, TheLastReleaseEndsABeamStillInTheWorld) {
    zarHost::RegisterShader("frost");
    freeze->AddRef();
    zarQEntityRef* const beam = freeze->Fire(muzzle, kOwner, 1.0f);
    ASSERT_NE(beam, nullptr);
    zarQEntityRef* const other = freeze->Fire(muzzle, kOwner + 1, 1.0f);
    EXPECT_NE(other, beam); // another owner, another beam
    freeze->Release();
    EXPECT_FALSE(zarHost::IsAlive(beam));
    EXPECT_FALSE(zarHost::IsAlive(other));
}

} // namespace
