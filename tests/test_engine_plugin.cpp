// Loading plug-in libraries the way a host does.
#include "engine_fixture.h"

namespace {

using PluginLoaderTest = EngineTest;

TEST_F(PluginLoaderTest, MissingLibraryGivesItsReason) {
    zarHost::Plugin plugin = zarHost::LoadPlugin("no_such_plugin_library.so");
    EXPECT_EQ(plugin.library, nullptr);
    EXPECT_EQ(plugin.create_obj_class, nullptr);
    EXPECT_NE(plugin.error.find("no_such_plugin_library.so"), std::string::npos) << plugin.error;
    zarHost::UnloadPlugin(plugin); // nothing loaded: nothing to do

    EXPECT_FALSE(zarHost::LoadPlugin(nullptr).error.empty());
}

TEST_F(PluginLoaderTest, LibraryWithoutTheFactoryIsRefused) {
    // The C maths library loads fine but exports no CreateObjClass.
    zarHost::Plugin plugin = zarHost::LoadPlugin("libm.so.6");
    EXPECT_EQ(plugin.library, nullptr);
    EXPECT_EQ(plugin.create_obj_class, nullptr);
    EXPECT_NE(plugin.error.find("CreateObjClass"), std::string::npos) << plugin.error;
}

} // namespace
