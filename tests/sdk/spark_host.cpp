// The spark thrower of docs/sdk.md, built out of tree from the installed
// package and loaded as an engine loads any weapon.
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include <zarq/zarQHost.h>

namespace {

// Runs the spark plug-in through the host: SetUp loads it and creates the class but takes no
// reference, because each test first decides which shaders the engine knows and what the
// parameters hold. A test then calls AddRef, fires from the shared muzzle matrix, steps frames and
// reads the recorded sprites, messages and entities. TearDown drops the remaining references,
// deletes the class and unloads the plug-in, in that order, since the class's code is in the
// plug-in.
class SparkHostTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        plugin = zarHost::LoadPlugin(WP_SPARK_SO);
        ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
        zarObjClass* const made = zarHost::CreatePluginClass(plugin);
        ASSERT_NE(made, nullptr) << plugin.error;
        ASSERT_EQ(made->Identify("weapon"), 1);
        spark = static_cast<zarWeaponClass*>(made);
        spark->Setup("spark", "spark.txt", "weapons", nullptr);
        spark->Create();
    }
    void TearDown() override {
        // Tests may end with or without a reference, so the count is drained rather than released
        // once. Entities are not destroyed by hand here: the checks after the delete expect the
        // class to have removed its own sparks and shaders.
        if (spark != nullptr) {
            while (spark->GetRefCount() > 0) spark->Release();
            delete spark;
            EXPECT_TRUE(zarHost::Entities(ZARQTYPE_WEAPON_CLIENT).empty());
            EXPECT_EQ(zarHost::LiveShaderCount(), 0u);
            EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
        }
        zarHost::UnloadPlugin(plugin);
        EngineTest::TearDown();
    }
    // Returns a reference into the parameter's storage, so tests can write through it as well as
    // read. T must match the parameter's kind, and the name must exist; neither is checked.
    template <typename T>
    T& Value(const char* name) {
        return *static_cast<T*>(spark->GetParam(name)->value);
    }

    static constexpr uint32_t kOwner = 5;
    // Fires along +x (row 2) from (5, 1, 0) (row 3); rows 0 and 1 complete the frame.
    float muzzle[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 1, 0, 1};
    zarHost::Plugin plugin{};
    zarWeaponClass* spark = nullptr;
};

// Holds a reference but registers no shader, so the refusal to fire comes from the shader alone. A
// refused shot must leave neither an entity nor a fire event behind.
TEST_F(SparkHostTest, FiresNothingUntilTheEngineKnowsItsShader) {
    spark->AddRef();
    EXPECT_EQ(spark->Fire(muzzle, kOwner, 1.0f), nullptr);
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
    EXPECT_TRUE(zarHost::FireWeaponEvents().empty());
}

TEST_F(SparkHostTest, FliesAlongRowTwoAndDrawsOneSpritePerFrame) {
    zarHost::RegisterShader("spark");
    spark->AddRef();
    zarQEntityRef* const shot = spark->Fire(muzzle, kOwner, 1.0f);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->type, ZARQTYPE_WEAPON_CLIENT);
    ASSERT_EQ(zarHost::FireWeaponEvents().size(), 1u);
    EXPECT_EQ(zarHost::FireWeaponEvents()[0].owner, kOwner);

    zarHost::RunFrame(); // 16 ticks, a step of 0.016
    // 400 units a second for 0.016 s is 6.4, which takes x from 5 to 11.4; y and z stay at the
    // muzzle's values.
    EXPECT_FLOAT_EQ(shot->pos.x, 5.0f + 400.0f * 0.016f);
    EXPECT_FLOAT_EQ(shot->pos.y, 1.0f);
    EXPECT_FLOAT_EQ(shot->pos.z, 0.0f);
    ASSERT_EQ(zarHost::DrawList().size(), 1u);
    const zarHost::SpriteDraw& sprite = zarHost::DrawList()[0];
    EXPECT_EQ(sprite.shader_name, "spark");
    EXPECT_FLOAT_EQ(sprite.size, Value<float>("spark_size"));
    EXPECT_EQ(sprite.color, Value<uint32_t>("spark_color"));
    EXPECT_EQ(sprite.rotation, 0.0f);
    EXPECT_EQ(sprite.arg6, 0);
    EXPECT_EQ(sprite.arg7, 1.0f);
    // The sprite's time is the share of its life already spent: with a life of 160 ticks, one
    // frame would give 0.1.
    EXPECT_FLOAT_EQ(sprite.time, 16.0f / static_cast<float>(Value<int32_t>("spark_life")));
    ASSERT_FALSE(zarHost::ShaderTimes().empty());
    EXPECT_EQ(zarHost::ShaderTimes().back(), -1.0f);
}

TEST_F(SparkHostTest, BurnsTheFirstEntityItStrikesAndGoesOut) {
    zarHost::RegisterShader("spark");
    spark->AddRef();
    zarQEntityRef* const crate = zarHost::SpawnEntity(ZARQTYPE_BURNABLE_A, {40, 1, 0}, {5, 5, 5});
    zarQEntityRef* const shot = spark->Fire(muzzle, kOwner, 2.0f);
    ASSERT_NE(shot, nullptr);
    // The near face is 30 units from the muzzle. At the 6.4 units a frame measured in the flight
    // test, the fifth step crosses it, well within the limit of 20.
    for (int frame = 0; frame < 20 && zarHost::IsAlive(shot); ++frame) zarHost::RunFrame();
    EXPECT_FALSE(zarHost::IsAlive(shot));
    std::vector<zarHost::ReceivedMessage> received;
    for (const auto& m : zarHost::MessagesTo(crate))
        if (m.message == ZARQMSG_DAMAGE) received.push_back(m);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].param2, kOwner);
    ASSERT_TRUE(received[0].has_damage);
    EXPECT_EQ(received[0].damage.damage, Value<int32_t>("damage") * 2);
    EXPECT_EQ(received[0].damage.flags, ZARQDMG_FLAME);
    EXPECT_FLOAT_EQ(received[0].damage.point.x, 35.0f); // the crate's near face
}

TEST_F(SparkHostTest, GoesOutAtTheEndOfItsLife) {
    zarHost::RegisterShader("spark");
    Value<int32_t>("spark_life") = 160;
    spark->AddRef();
    zarQEntityRef* const shot = spark->Fire(muzzle, kOwner, 1.0f);
    ASSERT_NE(shot, nullptr);
    // Nine frames make 144 ticks, still short of 160. The tenth reaches the limit exactly, so this
    // pins the spark's end to that frame and not the one after.
    for (int frame = 0; frame < 9; ++frame) zarHost::RunFrame();
    EXPECT_TRUE(zarHost::IsAlive(shot));
    zarHost::RunFrame(); // 160 ticks
    EXPECT_FALSE(zarHost::IsAlive(shot));
}

TEST_F(SparkHostTest, ShaderNamedWhileLoadedIsUsedAtOnce) {
    zarHost::RegisterShader("spark");
    zarHost::RegisterShader("blue_spark");
    spark->AddRef();
    zarParam* const name = spark->GetParam("spark_shader");
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->kind, PARAM_STRING);
    // Writing the buffer tells the class nothing; ParamChanged below does that. The size of 32
    // bounds the copy, terminator included.
    std::snprintf(static_cast<char*>(name->value), 32, "%s", "blue_spark");
    spark->ParamChanged(name);
    // Exactly one live shader means the old one was given back when the new one was taken.
    EXPECT_EQ(zarHost::LiveShaderCount(), 1u);
    ASSERT_NE(spark->Fire(muzzle, kOwner, 1.0f), nullptr);
    zarHost::RunFrame();
    ASSERT_EQ(zarHost::DrawList().size(), 1u);
    EXPECT_EQ(zarHost::DrawList()[0].shader_name, "blue_spark");
}

} // namespace
