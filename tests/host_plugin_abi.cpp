// The binary interface checked at load: the engine takes a plug-in whose
// export sits in the version node of its own ABI, or one without any node
// (counted as ABI 1), and refuses one built for another ABI, naming both.
#include <cstdio>
#include <string>

#include "engine_fixture.h"
#include <zarq/zarQHost.h>

namespace {

// Each test here shares one plug-in handle, which starts empty and is unloaded afterwards, even if
// nothing was loaded or the load was refused. A refusal ends in null handles and an error text. An
// accepted plug-in is followed from its factory through Setup, Create, a shader, AddRef and Fire
// until a frame draws. The class must be deleted before TearDown, because its code lives in the
// library unloaded there.
class PluginAbiTest : public EngineTest {
protected:
    void TearDown() override {
        zarHost::UnloadPlugin(plugin);
        EngineTest::TearDown();
    }
    zarHost::Plugin plugin{};
};

TEST_F(PluginAbiTest, EngineReportsItsVersionAndTheAbiItLoads) {
    const zarEngineVersion version = zarEngine_GetVersion();
    EXPECT_EQ(version.major, static_cast<uint32_t>(ZARQ_VERSION_MAJOR));
    EXPECT_EQ(version.minor, static_cast<uint32_t>(ZARQ_VERSION_MINOR));
    EXPECT_EQ(version.patch, static_cast<uint32_t>(ZARQ_VERSION_PATCH));
    EXPECT_EQ(version.abi, static_cast<uint32_t>(ZARQ_ABI_VERSION));
}

TEST_F(PluginAbiTest, PluginOfAnotherAbiIsRefusedNamingBothNumbers) {
    // If the engine's own ABI became 2, this plug-in would match and no refusal would be tested,
    // so the build stops instead.
    static_assert(ZARQ_ABI_VERSION != 2, "the refused plug-in is built for ABI 2");
    plugin = zarHost::LoadPlugin(ZAR_ABI2_FLAMER_SO);
    EXPECT_EQ(plugin.library, nullptr);
    EXPECT_EQ(plugin.create_obj_class, nullptr);
    const std::string expected = std::string(ZAR_ABI2_FLAMER_SO) + ": built for ZARQ ABI 2, this engine loads ABI " +
                                 std::to_string(ZARQ_ABI_VERSION);
    EXPECT_EQ(plugin.error, expected);
    EXPECT_EQ(plugin.error.find('\n'), std::string::npos);
    // A refused handle has no factory to call, so creation must answer null.
    EXPECT_EQ(zarHost::CreatePluginClass(plugin), nullptr);
}

// The shipped plug-in (node ZARQ_ABI_<this ABI>) and the same code linked
// without a version script (no node): both load and fire.
struct LoadableCase {
    const char* name;
    const char* path;
};
class LoadablePluginTest : public PluginAbiTest, public ::testing::WithParamInterface<LoadableCase> {};

TEST_P(LoadablePluginTest, LoadsCreatesAndFires) {
    plugin = zarHost::LoadPlugin(GetParam().path);
    ASSERT_NE(plugin.create_obj_class, nullptr) << plugin.error;
    EXPECT_TRUE(plugin.error.empty());
    zarObjClass* const made = zarHost::CreatePluginClass(plugin);
    ASSERT_NE(made, nullptr) << plugin.error;
    ASSERT_EQ(made->Identify("weapon"), 1);
    // static_cast checks nothing at run time; the Identify answer above is what justifies it.
    auto* const weapon = static_cast<zarWeaponClass*>(made);

    zarHost::RegisterShader("flame1");
    weapon->Setup("flamer", "flamer.txt", "weapons", nullptr);
    weapon->Create();
    zarParam* const shader1 = weapon->GetParam("shader1");
    ASSERT_NE(shader1, nullptr);
    std::snprintf(static_cast<char*>(shader1->value), 32, "%s", "flame1");
    // The text was written straight into the record's storage, so the class has to be told of it.
    weapon->ParamChanged(shader1);
    weapon->AddRef();
    // An identity matrix: unit axes and no translation.
    float muzzle[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    zarQEntityRef* const stream = weapon->Fire(muzzle, 3, 1.0f);
    ASSERT_NE(stream, nullptr);
    std::string drawn;
    // Stops at the first frame that draws. After 60 frames without one the name is still empty and
    // the comparison below fails.
    for (int frame = 0; frame < 60 && drawn.empty(); ++frame) {
        zarHost::RunFrame();
        if (!zarHost::DrawList().empty()) drawn = zarHost::DrawList()[0].shader_name;
    }
    EXPECT_EQ(drawn, "flame1");

    // Gives back the reference taken by AddRef before the delete; the counts below then show that
    // the stream went too.
    weapon->Release();
    delete weapon;
    EXPECT_EQ(zarHost::LiveEntityCount(), 0u);
    EXPECT_EQ(zarHost::TrackerOutstanding(), 0u) << zarHost::LeakReport();
}

INSTANTIATE_TEST_SUITE_P(VersionedAndUnversioned, LoadablePluginTest,
                         ::testing::Values(LoadableCase{"shipped", WP_FLAMER_SO},
                                           LoadableCase{"no_version_node", ZAR_UNVERSIONED_FLAMER_SO}),
                         [](const ::testing::TestParamInfo<LoadableCase>& param) { return std::string(param.param.name); });

} // namespace
